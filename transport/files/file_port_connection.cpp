#include "transport/files/file_port_connection.h"

#include <netinet/in.h>
#include <cerrno>
#include <strings.h>
#include <sys/socket.h>

#include "transport/files/file_port_places.h"
#include "transport/files/file_transfer.h"
#include "transport/files/line_parser.h"
#include "transport/files/transfer_list.h"

namespace TSIP {

TSIPFilePortConnection::TSIPFilePortConnection(UniqueFd socket, uint32_t source,
                                               const TSIPFileListener::Options& options, TSIPFilePortPlaces& places,
                                               FilePortClock::time_point now)
    : fd(std::move(socket)), source(source), acceptedAt(now),
      deadline(now + std::chrono::milliseconds(options.loginTimeoutMs)), options(options), places(places),
      login(*this) {
  login.StartAccepting();
}

TSIPFilePortConnection::~TSIPFilePortConnection() {
  if (waiter != 0) options.limiter->Withdraw(waiter);
  if (!bound) return;
  if (fd.Valid()) bound->ReleaseBind();
  bound->Release();
}

void TSIPFilePortConnection::WriteLine(const std::string& line) {
  // Answers are a few bytes on a connection that has sent us a line; a
  // peer that does not read them is dropped rather than waited for, since
  // one thread serves every login.
  const ssize_t n = ::send(fd.Get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n != static_cast<ssize_t>(line.size())) broken = true;
}

bool TSIPFilePortConnection::BindTransfer(const std::string& guid, const std::string& user) {
  // A receiver waiting for its sender, or a sender waiting for its
  // addressee: either way only the transfer's own peer user may bind it.
  TSIPFileTransfer* transfer = TSIPFileTransfer::FindWaiting(guid, options.owner);
  if (!transfer) return false;
  if (!transfer->ClaimForBind(user)) {
    transfer->Release();
    return false;
  }
  bound = transfer;
  return true;
}

bool TSIPFilePortConnection::MayCheckPassword(const std::string& user) {
  if (options.limiter == nullptr) return true;
  const uint64_t now = Now();
  if (now < retryAt) return false;
  const bool awaited = AwaitsConnectionSince(user, options.owner, acceptedAt);
  return options.limiter->MayCheck(&waiter, htonl(source), user, now, &retryAt,
                                   {TLoginLimiter::Port::kFile, awaited});
}

void TSIPFilePortConnection::PasswordAccepted(const std::string& user) {
  if (options.limiter != nullptr) options.limiter->Succeeded(htonl(source), user, Now());
}

bool TSIPFilePortConnection::MayAnswerAccepted() { return places.Serve(*this, FilePortClock::now()); }

void TSIPFilePortConnection::LoginRefused(const std::string& user, const char* why, bool checked) {
  if (options.refused) options.refused(htonl(source), user, why, checked);
}

uint64_t TSIPFilePortConnection::Now() const {
  if (options.clock) return options.clock();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(FilePortClock::now().time_since_epoch()).count());
}

void TSIPFilePortConnection::Input(const char* data, size_t length) {
  const size_t used = login.Input(data, length);
  if (login.Waiting()) {
    unread.assign(data + used, length - used);
  } else if (login.Finished() && outcome == TSIPFileLogin::kReady && bound && !broken) {
    bound->AttachConnection(std::move(fd), data + used, length - used);
  }
}

void TSIPFilePortConnection::Resume() {
  login.Resume();
  if (login.Waiting()) return;
  const std::string kept = std::move(unread);
  unread.clear();
  if (!kept.empty()) Input(kept.data(), kept.size());
}

bool TSIPFilePortConnection::PeekLogin() {
  char bytes[TSIPLineParser::kLineCapacity];
  const ssize_t n = ::recv(fd.Get(), bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  TSIPLineParser line;
  size_t used = 0;
  if (line.Parse(bytes, static_cast<size_t>(n), &used) == TSIPLineParser::kLine &&
      strcasecmp(line.Command().c_str(), "login") == 0 && !line.Arguments().empty())
    peekedUser = line.Arguments().front();
  // A client sends its Login whole: one that sent part of a line is judged
  // as it stands, not waited for (its bytes would wake the port at once).
  return true;
}

}  // namespace TSIP
