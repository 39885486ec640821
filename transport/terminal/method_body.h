#pragma once
// Application requests carried in NOTIFY bodies: a method name and its
// parameters in a minimal element syntax, the senders' body texts, and the
// user-list handler.
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "transport/terminal/sip_terminal.h"

namespace TSIP {

// Reads one element per call; names and values are cut to 255 characters.
class TSIPTagReader {
 public:
  TSIPTagReader(const char* text, size_t length) : end_(text + length), pos_(text) {}
  // False when the reader stops (end of text, a closing tag, a broken tag).
  bool Next(std::string& name, std::string& value);

 private:
  const char* Find(const char* from, char c) const;
  const char* end_;
  const char* pos_;
};

class TSIPMethodBody {
 public:
  void Parse(const char* text, size_t length);
  // First value of a parameter (names case-sensitive); null when absent.
  const std::string* Find(const std::string& name) const;

  std::string method;
  std::vector<std::pair<std::string, std::string>> parameters;
  bool parsed = false;
};

struct TSIPUserList {
  std::vector<std::pair<std::string, int>> users;
};

struct TSIPFileOffer {
  std::string guid, comments, fileName;
  int64_t size = 0;
  int port = 0;
  bool valid = false;
  void Read(const TSIPMethodBody& body);
};

struct TSIPFileAccept {
  std::string guid;
  int64_t position = 0;
  int port = 0;
  bool valid = false;
  void Read(const TSIPMethodBody& body);
};

std::string UserListBody(const TSIPUserEntry* entries, int count);
// One entry of a user list's body, as UserListBody writes it.
std::string UserListEntry(const TSIPUserEntry& entry);
// `nonce` empty leaves the nonce part out (client terminals).
std::string FileListBody(const TSIPFileListInfo& info, const std::string& nonce);
std::string ReadyToReceiveBody(const std::string& nonce);
// The file-transfer bodies. `port` empty leaves the port out: a client's
// bodies never carry one; a server names its file port in both, so that the
// client connects there whichever way the file goes.
std::string SendFileBody(const std::string& guid, const std::string& fileName, int64_t size,
                         const std::string& comments, const std::string& port = std::string());
std::string AcceptFileBody(int64_t position, const std::string& guid, const std::string& port);
std::string CancelBody(const std::string& guid);

// Registered under "UserList": hands the list to the terminal's notify.
class TUserListMethod final : public ISIPMethodHandler {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  int Execute(ISIPDialog* dialog, TSIPMethodBody* body) override;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace TSIP
