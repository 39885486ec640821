// The `kvhost session` script lines and options the load test speaks, in
// one place: the users and grants of the server job, starting its server,
// a client's login, chat and files, and the lines by which the server says
// where it listens and who came and went.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace remote_load {

// A word of a script line, quoted when it holds blanks or quotes.
std::string ScriptWord(const std::string& text);

// The options of a session on loopback: every port free, transfers kept in
// `file_tmp`.
std::vector<std::string> SessionOptions(const std::string& file_tmp);

// The server job admits `name` with `password`.
std::vector<std::string> AdmitUserLines(const std::string& name, const std::string& password);
std::string ServerOnLine();
std::string ServerOffLine();
// The SIP and file ports of the server's ports line; nothing for any other
// line.
std::optional<std::pair<uint16_t, uint16_t>> ServerPorts(const std::string& line);
std::string SendFileLine(const std::string& user, const std::string& path);
// What the server's session says of a file a send-file line handed over
// once it ended: `sent`, or `not sent: WHY` (nothing for any other line);
// `file` is "USER PATH".
struct FileOutcome {
  std::string file;
  bool sent = false;
  std::string why;
};
std::optional<FileOutcome> SentFileOutcome(const std::string& line);
// What a line of the server's log says of `user`: true when he connected,
// false when he disconnected, nothing for any other line.
std::optional<bool> ServerSaysOnline(const std::string& line, const std::string& user);

// A client's login to the server job `job` on loopback at `server_port`.
std::string ConnectLine(uint16_t server_port, const std::string& job, const std::string& user,
                        const std::string& password);
std::string ExpectOnlineLine(const std::string& user, int seconds);
std::string SayLine(const std::string& to, const std::string& text);
std::string ExpectMessageLine(const std::string& from, const std::string& text, int seconds);
// Waits for the file offered as `name` whose SHA-256 is `sha256`.
std::string ExpectFileLine(const std::string& name, const std::string& sha256, int seconds);
std::string QuitLine();

}  // namespace remote_load
