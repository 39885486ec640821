// Feeds arbitrary bytes, cut into arbitrary reads, to both ends of the file
// port's login. The sanitizers judge; the checks below hold for any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transport/files/file_login.h"

namespace {

struct Host : TSIP::IFileLoginHost {
  void WriteLine(const std::string& line) override {
    if (line.empty() || line.back() != '\n') std::abort();
  }
  bool CanCheckPasswords() const override { return true; }
  bool GetUserPassword(const std::string& user, std::string& password) override {
    if (user != "alice") return false;
    password = "secret";
    return true;
  }
  bool BindTransfer(const std::string& guid, const std::string&) override {
    return guid.size() == 38;
  }
  void LoginFinished(int) override { ++finished; }
  int finished = 0;
};

void Run(TSIP::TSIPFileLogin& login, const Host& host, const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size) {
    // The first byte of each read says how long it is.
    const size_t length = std::min<size_t>(size - at - 1, data[at]);
    const char* read = reinterpret_cast<const char*>(data + at + 1);
    const size_t used = login.Input(read, length);
    if (used > length || (used < length && !login.Finished())) std::abort();
    at += 1 + length;
    if (login.Finished()) break;
  }
  login.ConnectionClosed();
  if (host.finished != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  {
    Host host;
    TSIP::TSIPFileLogin login(host);
    login.StartAccepting();
    Run(login, host, data, size);
  }
  {
    Host host;
    TSIP::TSIPFileLogin login(host);
    login.StartConnecting("alice", "secret", "{00000000-0000-0000-0000-000000000000}");
    Run(login, host, data, size);
  }
  return 0;
}
