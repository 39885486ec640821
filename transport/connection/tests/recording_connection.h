#pragma once
// A connection that records the calls its bridge and base make, as the
// remote windows would receive them.
#include <map>
#include <string>
#include <vector>

#include "transport/connection/inter_connection.h"

namespace TSIP::testing {

// A connection on loopback whose terminals the test drives itself (no loop
// thread; the test runs their passes), with the file port on a free port.
inline TConnectionSetup LoopbackSetup(uint16_t serverPort = 0, std::map<std::string, std::string> options = {}) {
  TConnectionSetup setup;
  setup.bindAddress = "127.0.0.1";
  setup.hostName = "127.0.0.1";
  setup.serverPort = serverPort;
  setup.clientPort = 0;
  setup.loopThread = false;
  setup.terminalOptions = std::move(options);
  setup.terminalOptions["FilePort"] = "0";
  return setup;
}

struct Call {
  std::string what;  // "connected", "closed", "status", "log", "delivered", "notsent", "text", "users", "file"
  int32_t code = 0;
  ISIPDialog* dialog = nullptr;
  std::string a, b, c;
  std::vector<TSIPUserEntry> users;
  TReceivedFile file;
};

class RecordingConnection : public TInterConnection {
 public:
  using TInterConnection::TInterConnection;
  ~RecordingConnection() override {
    StopServer();
    StopClient();
  }

  // The server window's answer: the stored text is the password, in the
  // peer's code page, and must fit the 128-byte buffer with its zero.
  int GetUserPassword(const char* user, char* password) override {
    std::string stored;
    if (!LookupStoredText(CodePage().FromPeer(user), &stored)) return 0;
    const std::string bytes = CodePage().ToPeer(stored);
    if (bytes.size() > 127) return 0;
    bytes.copy(password, bytes.size());
    password[bytes.size()] = 0;
    return 1;
  }
  void OnDialogConnected(int32_t code, ISIPDialog* dialog) override {
    calls.push_back({"connected", code, dialog, {}, {}, {}, {}, {}});
    TInterConnection::OnDialogConnected(code, dialog);
  }
  void OnDialogClosed(int32_t code, ISIPDialog* dialog) override {
    calls.push_back({"closed", code, dialog, {}, {}, {}, {}, {}});
    TInterConnection::OnDialogClosed(code, dialog);
  }
  void OnUserStatus(const std::string& name, int32_t status) override {
    calls.push_back({"status", status, nullptr, name, {}, {}, {}, {}});
    TInterConnection::OnUserStatus(name, status);
  }
  void OnLog(int32_t code, const std::string& text) override { calls.push_back({"log", code, nullptr, text, {}, {}, {}, {}}); }
  void OnMessageDelivered(int32_t id) override { calls.push_back({"delivered", id, nullptr, {}, {}, {}, {}, {}}); }
  void OnMessageNotSent(int32_t id, const std::string& to, int32_t code) override {
    calls.push_back({"notsent", code, nullptr, to, std::to_string(id), {}, {}, {}});
  }
  void OnTextMessage(const std::string& sender, const std::string& addressee, const std::string& text) override {
    calls.push_back({"text", 0, nullptr, sender, addressee, text, {}, {}});
  }
  void OnUserList(const TSIPUserEntry* entries, int count) override {
    calls.push_back({"users", count, nullptr, {}, {}, {}, std::vector<TSIPUserEntry>(entries, entries + count), {}});
  }

  void OnFileReceived(const TReceivedFile& file) override {
    Call call{"file", 0, nullptr, {}, {}, {}, {}, {}};
    call.file = file;
    calls.push_back(call);
  }

  std::vector<const Call*> Of(const std::string& what) const {
    std::vector<const Call*> out;
    for (const auto& call : calls) {
      if (call.what == what) out.push_back(&call);
    }
    return out;
  }

  std::vector<Call> calls;
};

}  // namespace TSIP::testing
