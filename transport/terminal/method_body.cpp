/*
 * Turns the element text of application requests into a method name and a flat list of parameters,
 * and writes such texts for sending. TSIPMethodBody::Parse drives one TSIPTagReader, whose
 * position carries over from call to call, and fills the body from which the file offer, the file
 * accept and the user-list handler take their values. The writers put the method element before
 * the parameters, the order Parse needs, since reading stops at the closing tag that follows the
 * last parameter.
 */
#include "transport/terminal/method_body.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace TSIP {
namespace {

constexpr size_t kMaxWord = 255;

// Only spaces are trimmed, so a line break at either end stays in the word. Trimming comes before
// the cut, so outer blanks use up none of the 255 characters.
std::string TrimBlanks(const char* begin, const char* end) {
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  std::string out(begin, end);
  if (out.size() > kMaxWord) out.resize(kMaxWord);
  return out;
}

bool StartsNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

int Decimal(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// Sizes are read whole: a size beyond 32 bits must be refused as too large,
// never wrap to a small one.
int64_t Decimal64(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// -1 for anything that is no port, so that a huge number cannot wrap to one.
int PortNumber(const std::string& text) {
  const int64_t value = Decimal64(text);
  return value >= 0 && value <= 65535 ? static_cast<int>(value) : -1;
}

// A body is elements with no escapes at all: a '<' in a name or comment
// would end its element early and could make up parameters of its own.
// The receiver reads it as '_'.
std::string ElementText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // A '>' may stay, because a value runs to the next '<': "a<b>c" goes out as "a_b>c" and is
    // read back whole.
    if (c == '<') c = '_';
  }
  return out;
}

}  // namespace

// The search is bounded by end_, so the text needs no terminating zero.
const char* TSIPTagReader::Find(const char* from, char c) const {
  const void* hit = from < end_ ? std::memchr(from, c, static_cast<size_t>(end_ - from)) : nullptr;
  return static_cast<const char*>(hit);
}

// What follows the opening tag decides: "<size>12</size>" gives size and 12 in one call, while
// "<parameters><guid>" gives parameters with an empty value and leaves the reader before "<guid>".
// The name may have changed even when the answer is false, so use it only after true.
bool TSIPTagReader::Next(std::string& name, std::string& value) {
  const char* open = Find(pos_, '<');
  if (open == nullptr) return false;
  if (open + 1 < end_ && open[1] == '/') {
    // Staying on the closing tag makes later calls stop here too, which ends both loops of Parse.
    pos_ = open;
    return false;
  }
  const char* close = Find(open + 1, '>');
  if (close == nullptr) return false;
  if (close[-1] == '/' && close - 1 > open) {
    name = TrimBlanks(open + 1, close - 1);
    value.clear();
    pos_ = close + 1;
    return true;
  }
  name = TrimBlanks(open + 1, close);
  const char* next = Find(close + 1, '<');
  if (next == nullptr) return false;
  if (next + 1 < end_ && next[1] == '/') {
    const char* end = Find(next + 1, '>');
    if (end == nullptr) return false;
    value = TrimBlanks(close + 1, next);
    pos_ = end + 1;
  } else {
    value.clear();  // a container: the next call reads its first element
    pos_ = close + 1;
  }
  return true;
}

// A container inside the parameters is stored with an empty value, its elements behind it in the
// same list. The flag parsed tells that Parse ran, not that it found a method.
void TSIPMethodBody::Parse(const char* text, size_t length) {
  method.clear();
  parameters.clear();
  TSIPTagReader reader(text, length);
  std::string name, value;
  while (reader.Next(name, value)) {
    if (StartsNoCase(name, "method")) {
      method = value;
    } else if (StartsNoCase(name, "parameters")) {
      while (reader.Next(name, value)) parameters.emplace_back(name, value);
    }
  }
  parsed = true;
}

// The pointer leads into parameters and holds only until that list changes.
const std::string* TSIPMethodBody::Find(const std::string& name) const {
  for (const auto& [key, value] : parameters) {
    if (key == name) return &value;
  }
  return nullptr;
}

void TSIPFileOffer::Read(const TSIPMethodBody& body) {
  const std::string* g = body.Find("guid");
  const std::string* c = body.Find("comments");
  const std::string* s = body.Find("size");
  const std::string* f = body.Find("filename");
  // An empty value still counts as present. When an element is missing, the other fields keep what
  // they held before.
  valid = g && c && s && f;
  if (!valid) return;
  guid = *g;
  comments = *c;
  size = Decimal64(*s);
  fileName = *f;
  const std::string* p = body.Find("port");
  // An absent port gives 0, one out of range such as 70000 gives -1.
  port = p ? PortNumber(*p) : 0;
}

void TSIPFileAccept::Read(const TSIPMethodBody& body) {
  const std::string* g = body.Find("guid");
  const std::string* pos = body.Find("position");
  valid = g && pos;
  if (!valid) return;
  guid = *g;
  position = Decimal64(*pos);
  const std::string* p = body.Find("port");
  port = p ? PortNumber(*p) : 0;
}

std::string UserListEntry(const TSIPUserEntry& entry) {
  return "<user>" + entry.name + "," + std::to_string(entry.status) + "</user>\n";
}

// With a count of 0 the receiver reads parameters as a plain element without entries, and its
// handler still reports an empty list.
std::string UserListBody(const TSIPUserEntry* entries, int count) {
  std::string out = "<method>UserList</method>\n<parameters>\n";
  for (int i = 0; i < count; ++i) out += UserListEntry(entries[i]);
  return out + "</parameters>\n";
}

static std::string NoncePart(const std::string& nonce) {
  return nonce.empty() ? std::string() : "<nonce>" + nonce + "</nonce>\n";
}

std::string FileListBody(const TSIPFileListInfo& info, const std::string& nonce) {
  return "<method>filelist</method>\n<parameters>\n" + NoncePart(nonce) +
         "<protocol>TCP</protocol>\n<subprotocol>filetransfer</subprotocol>\n<authtype>simple</authtype>\n"
         "<guid>" + info.guid + "</guid>\n<size>" + std::to_string(info.size) + "</size><comment>" +
         ElementText(info.comment) + "</comment>\n</parameters>\n";
}

std::string ReadyToReceiveBody(const std::string& nonce) {
  return "<method>ReadyToReceive</method>\n<parameters>\n" + NoncePart(nonce) + "</parameters>\n";
}

// TSIPFileOffer::Read looks up guid, filename, size and comments in exactly this spelling; a
// changed name here makes the offer invalid there.
std::string SendFileBody(const std::string& guid, const std::string& fileName, int64_t size,
                         const std::string& comments, const std::string& port) {
  std::string out =
      "<method>SendFile</method>\n<parameters>\n<protocol>TCP</protocol>\n<subprotocol>filetransfer</subprotocol>\n"
      "<authtype>simple</authtype>\n<guid>" + guid + "</guid>\n<filename>" + ElementText(fileName) +
      "</filename>\n<size>" + std::to_string(size) + "</size><comments>" + ElementText(comments) + "</comments>\n";
  if (!port.empty()) out += "<port>" + port + "</port>";
  return out + "</parameters>\n";
}

std::string AcceptFileBody(int64_t position, const std::string& guid, const std::string& port) {
  std::string out = "<method>AcceptFile</method>\n<parameters>\n<position>" + std::to_string(position) +
                    "</position><guid>" + guid + "</guid>\n";
  if (!port.empty()) out += "<port>" + port + "</port>";
  return out + "</parameters>\n";
}

std::string CancelBody(const std::string& guid) {
  return "<method>Cancel</method>\n<parameters>\n<guid>" + guid + "</guid>\n</parameters>\n";
}

ULONG TUserListMethod::Release() {
  // The count is kept in a local because the object may be gone by the return.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

int TUserListMethod::Execute(ISIPDialog* dialog, TSIPMethodBody* body) {
  if (body == nullptr || strcasecmp(body->method.c_str(), "UserList") != 0) return 0;
  TSIPUserList list;
  for (const auto& [name, value] : body->parameters) {
    if (strcasecmp(name.c_str(), "user") != 0) continue;
    const size_t comma = value.find(',');
    if (comma == std::string::npos) continue;
    list.users.emplace_back(value.substr(0, comma), Decimal(value.substr(comma + 1)));
  }
  ISIPTerminal* terminal = dialog ? dialog->GetTerminal() : nullptr;
  ISIPTerminalNotify* notify = terminal ? terminal->GetNotify() : nullptr;
  // The list lives on this stack frame, so the listener must copy what it wants to keep.
  if (notify != nullptr) notify->OnTerminalEvent(dialog, kEventUserList, &list, 0);
  return 1;
}

}  // namespace TSIP
