#pragma once
// One accepted connection of the file port while its login runs: the
// accepting side's host (IFileLoginHost) over its socket, and what the
// port's places know of it.
#include <chrono>
#include <cstdint>
#include <string>

#include "transport/files/file_login.h"
#include "transport/files/file_port_listener.h"
#include "transport/files/tcp_stream.h"

namespace TSIP {

class TSIPFileTransfer;
class TSIPFilePortPlaces;

using FilePortClock = std::chrono::steady_clock;

struct TSIPFilePortConnection final : IFileLoginHost {
  TSIPFilePortConnection(UniqueFd socket, uint32_t source, const TSIPFileListener::Options& options,
                         TSIPFilePortPlaces& places, FilePortClock::time_point now);
  ~TSIPFilePortConnection() override;
  TSIPFilePortConnection(const TSIPFilePortConnection&) = delete;
  TSIPFilePortConnection& operator=(const TSIPFilePortConnection&) = delete;

  void WriteLine(const std::string& line) override;
  bool CanCheckPasswords() const override { return static_cast<bool>(options.passwords); }
  bool GetUserPassword(const std::string& user, std::string& password) override {
    return options.passwords(user, password);
  }
  bool BindTransfer(const std::string& guid, const std::string& user) override;
  void LoginFinished(int result) override { outcome = result; }
  bool MayCheckPassword(const std::string& user) override;
  void PasswordAccepted(const std::string& user) override;
  bool MayAnswerAccepted() override;
  void LoginRefused(const std::string& user, const char* why, bool checked) override;

  // Feeds what was read to the login; what follows a line whose login must
  // wait is kept until it may go on, and what follows a Bind goes to the
  // transfer.
  void Input(const char* data, size_t length);
  // A login that waited asks again, and reads on what it kept.
  void Resume();
  // Its first line, when it is already queued on the socket: the user its
  // Login names, judged without reading it (its bytes stay for the login).
  // Whether it sent anything (or closed), so that nothing more is to be
  // waited for before its place is judged.
  bool PeekLogin();

  // Done with, one way or another: the port lets it go.
  bool Over() const { return login.Finished() || broken || expired || gaveWay || userEnded || !fd.Valid(); }
  // The user its Login named ("" before one), for the places' shares.
  const std::string& User() const { return login.User().empty() ? peekedUser : login.User(); }
  // Waiting at the door for its Login: it holds no place yet.
  bool AtDoor() const { return doorUntil != FilePortClock::time_point{}; }
  // Its password right and answered: it holds a served place.
  bool Served() const { return served; }
  uint64_t Now() const;

  UniqueFd fd;
  const uint32_t source;  // the peer's IPv4 address, host order
  const FilePortClock::time_point acceptedAt;
  FilePortClock::time_point placedAt{};  // it took its place before a password
  FilePortClock::time_point servedAt{};
  FilePortClock::time_point deadline{};
  const TSIPFileListener::Options& options;
  TSIPFilePortPlaces& places;
  TSIPFileLogin login;
  uint64_t waiter = 0;   // its number with the limiter while its check waits
  uint64_t retryAt = 0;  // and when to ask it again
  std::string unread;    // what followed the line whose login waits
  std::string peekedUser;
  // Its right password found no served place at this change of them, and
  // asks again after another or at this time.
  uint64_t placeAskedAt = UINT64_MAX;
  FilePortClock::time_point placeAgainAt{};
  // Who it holds its place for (TSIPFilePortPlaces::Named): the user its
  // Login names when he is one of the server's, else nobody's, as one; and
  // whether it is vouched for (the connection a transfer of that user
  // awaits from his dialog's address), which puts it ahead of those that
  // are not.
  std::string namedAs;
  uint64_t holder = 0;
  bool vouched = false;
  // Until when it may wait at the door for its Login, when it came
  // while no place could be had for it.
  FilePortClock::time_point doorUntil{};
  TSIPFileTransfer* bound = nullptr;
  int outcome = 0;
  bool broken = false;
  bool expired = false;  // its deadline passed, or it closed while its login waited
  bool gaveWay = false;  // its place went to another
  bool userEnded = false;  // its user's password changed or his right ended (EndLoginsOf)
  bool served = false;
};

}  // namespace TSIP
