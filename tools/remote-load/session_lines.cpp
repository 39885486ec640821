/*
 * Builds the text lines that drive a session and reads back the ones it prints. The builders
 * return a line without its newline and pass names, passwords and paths through ScriptWord, so
 * that a blank inside one doesn't split it into two words. The readers match a whole line against
 * one fixed form and return nothing for any other, so a caller can try them on each line of mixed
 * output. No state is kept between calls.
 */
#include "tools/remote-load/session_lines.h"

#include <regex>

namespace remote_load {

// Text that is not empty and has no blank, tab, quote, backslash or # comes back as it is.
// Anything else is wrapped in quotes, with a backslash before each inner quote or backslash: a "b"
// becomes "a \"b\"". Empty text becomes "", so it still holds its place as a word.
std::string ScriptWord(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t\"\\#") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<std::string> SessionOptions(const std::string& file_tmp) {
  return {"--address", "127.0.0.1", "--server-port", "0", "--client-port", "0", "--file-port", "0",
          "--file-tmp", file_tmp};
}

// Two separate lines, with the user added before the grant that names him.
std::vector<std::string> AdmitUserLines(const std::string& name, const std::string& password) {
  return {"user add " + ScriptWord(name) + " " + ScriptWord(password), "grant " + ScriptWord(name)};
}

std::string ServerOnLine() { return "server on"; }

std::string ServerOffLine() { return "server off"; }

std::optional<std::pair<uint16_t, uint16_t>> ServerPorts(const std::string& line) {
  // The trailing \s* accepts a carriage return or blanks left at the end of the line. "server
  // ports: sip 5060 file 5061" gives the pair 5060, 5061.
  static const std::regex ports(R"(^server ports: sip (\d+) file (\d+)\s*$)");
  std::smatch match;
  if (!std::regex_match(line, match, ports)) return std::nullopt;
  return std::make_pair(static_cast<uint16_t>(std::stoul(match[1])), static_cast<uint16_t>(std::stoul(match[2])));
}

std::string SendFileLine(const std::string& user, const std::string& path) {
  return "send-file " + ScriptWord(user) + " " + ScriptWord(path);
}

// "send-file USER PATH: sent" or "send-file USER PATH: not sent: WHY".
std::optional<FileOutcome> SentFileOutcome(const std::string& line) {
  // "send-file ann a.txt: not sent: gone" gives file "ann a.txt", sent false and why "gone". For a
  // plain "sent" the third group takes no part in the match, so why is empty.
  static const std::regex outcome(R"(^send-file (.+): (sent|not sent: (.*))$)");
  std::smatch match;
  if (!std::regex_match(line, match, outcome)) return std::nullopt;
  return FileOutcome{match[1], match[2] == "sent", match[3]};
}

// The server logs "Client NAME connected to server" in the same turn of
// its loop that marks NAME online, so its later script lines find him
// online.
std::optional<bool> ServerSaysOnline(const std::string& line, const std::string& user) {
  // "log KIND Remote Server: Client NAME connected to server"
  size_t at = 4;
  if (line.rfind("log ", 0) != 0) return std::nullopt;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == 4) return std::nullopt;
  // The blank after the name keeps a search for "ann" from matching a line about "anna".
  const std::string client = " Remote Server: Client " + user + " ";
  if (line.compare(at, client.size(), client) != 0) return std::nullopt;
  // In "log 3 Remote Server: Client ann connected to server" the digits end at 5, the client part
  // follows from there, and what is left is compared whole.
  const std::string said = line.substr(at + client.size());
  if (said == "connected to server") return true;
  if (said == "disconnected from server") return false;
  return std::nullopt;
}

std::string ConnectLine(uint16_t server_port, const std::string& job, const std::string& user,
                        const std::string& password) {
  return "connect 127.0.0.1:" + std::to_string(server_port) + " " + ScriptWord(job) + " " + ScriptWord(user) + " " +
         ScriptWord(password);
}

std::string ExpectOnlineLine(const std::string& user, int seconds) {
  return "expect-online " + ScriptWord(user) + " " + std::to_string(seconds);
}

// The text is the rest of the line, as written.
std::string SayLine(const std::string& to, const std::string& text) {
  return "say " + ScriptWord(to) + " " + text;
}

// Unlike in SayLine, the text is quoted here as one word, because the seconds follow it.
std::string ExpectMessageLine(const std::string& from, const std::string& text, int seconds) {
  return "expect-message " + ScriptWord(from) + " " + ScriptWord(text) + " " + std::to_string(seconds);
}

std::string ExpectFileLine(const std::string& name, const std::string& sha256, int seconds) {
  return "expect-file " + ScriptWord(name) + " " + sha256 + " " + std::to_string(seconds);
}

std::string QuitLine() { return "quit"; }

}  // namespace remote_load
