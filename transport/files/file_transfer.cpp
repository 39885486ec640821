#include "transport/files/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "transport/files/file_channel_seams.h"
#include "transport/files/file_login.h"
#include "transport/files/receive_budget.h"
#include "transport/files/transfer_guid.h"
#include "transport/files/transfer_list.h"
#include "transport/files/user_transfers.h"
#include "transport/message/code_page.h"
#include "transport/message/text_functions.h"

namespace TSIP {

namespace {

constexpr size_t kSendBlock = 1024;
constexpr size_t kReceiveChunk = 4096;
// How long a receiver's offer waits for a running receiver of its guid to
// end (a worker stops at once; this only bounds a machine that is stuck).
constexpr uint32_t kGiveWayMs = 5000;

// Receivers from their start to their end, of every terminal of the
// process: an offer of the same user's guid finds one still running,
// whichever dialog (or terminal, gone since) it came through. No
// references; never destroyed, as a worker may still be ending while the
// process exits.
std::mutex& ReceiversLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<TSIPFileTransfer*>& Receivers() {
  static auto* list = new std::vector<TSIPFileTransfer*>;
  return *list;
}
void ForgetReceiver(TSIPFileTransfer* transfer) {
  std::lock_guard lock(ReceiversLock());
  std::erase(Receivers(), transfer);
}

// The sender's side of the login: lines go straight out on the socket.
class ConnectingLoginHost final : public IFileLoginHost {
 public:
  ConnectingLoginHost(int socket, const StopSignal& stop) : socket_(socket), stop_(stop) {}
  void WriteLine(const std::string& line) override {
    if (SendAll(socket_, line.data(), line.size(), stop_) != IoResult::kDone) broken_ = true;
  }
  bool CanCheckPasswords() const override { return false; }
  bool GetUserPassword(const std::string&, std::string&) override { return false; }
  bool BindTransfer(const std::string&, const std::string&) override { return false; }
  void LoginFinished(int outcome) override { outcome_ = outcome; }

  bool broken_ = false;
  int outcome_ = 0;

 private:
  int socket_;
  const StopSignal& stop_;
};

}  // namespace

TSIPFileTransfer* TSIPFileTransfer::StartSending(const SendRequest& request) {
  // The offer names the file in the peer's code page, as the comment comes
  // to it; a name the code page cannot hold whole is not offered at all.
  std::string offerName = FileNameOfPath(request.path.c_str());
  if (!request.codePage.empty()) {
    const TCodePage codePage(request.codePage);
    if (!codePage.Holds(offerName)) return nullptr;
    offerName = codePage.ToPeer(offerName);
  }
  UniqueFd file(::open(request.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return nullptr;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSize)
    return nullptr;
  auto* transfer = new TSIPFileTransfer();
  transfer->role_ = kSender;
  transfer->file_ = std::move(file);
  transfer->size_ = static_cast<int64_t>(info.st_size);
  transfer->guid_ = request.guid;
  transfer->comment_ = request.comment;
  transfer->path_ = request.path;
  transfer->fileName_ = std::move(offerName);
  transfer->remoteUser_ = request.remoteUser;
  transfer->remoteAddress_ = request.remoteAddress;
  transfer->route_.localUser = request.localUser;
  transfer->route_.password = request.password;
  transfer->route_.filePort = request.waitAtFilePort;
  transfer->pace_ = request.pace;
  if (transfer->pace_.sendBytesPerSecond <= 0) transfer->pace_.sendBytesPerSecond = SeamSendBytesPerSecond();
  transfer->dialog_ = request.dialog;
  transfer->state_ = kOfferSent;
  if (request.waitAtFilePort != nullptr) {
    // The addressee may connect as soon as he has the offer, even before
    // his acceptance is read here; an addressee that never connects (a
    // peer that cannot take files from a server) fails the transfer when
    // the wait runs out.
    KeepUserTransfer(transfer, request.waitAtFilePort, request.remoteUser);
    ListTransfer(transfer, request.waitAtFilePort);
    transfer->StartWorker();
  }
  return transfer;
}

std::string TSIPFileTransfer::OfferFileName() const { return fileName_; }

void TSIPFileTransfer::OnAcceptance(const std::string& host, uint16_t port, bool connect, int64_t position) {
  int expected = kOfferSent;
  if (role_ != kSender || !state_.compare_exchange_strong(expected, kAccepted)) return;
  if (position == size_) {
    bool noWorker;
    {
      std::lock_guard lock(lock_);
      if (ending_ || aborted_ || stopRequested_) return;
      peerHoldsAll_ = true;
      noWorker = !workerStarted_;
      changed_.notify_all();
    }
    // A worker waiting for the receiver's connection ends done on its own.
    if (noWorker) {
      state_ = kSending;
      file_.Reset();
      MarkEnded(true);
    }
    return;
  }
  if (!connect || route_.filePort != nullptr) return;
  route_.connectHost = host;
  route_.connectPort = port;
  StartWorker();
}

TSIPFileTransfer* TSIPFileTransfer::StartReceiving(const Offer& offer) {
  const bool sizeFits = offer.size >= 0 && offer.size <= kMaxSize;
  // A server's receiver waits at its file port, for a peer that may offer
  // without end.
  const bool atFilePort = offer.route.connectHost.empty();
  if (sizeFits && atFilePort && !TakeReceiveBudget(offer.route.filePort, offer.remoteUser, offer.size))
    return nullptr;
  auto* transfer = new TSIPFileTransfer();
  transfer->budgeted_ = sizeFits && atFilePort;
  transfer->role_ = kReceiver;
  transfer->guid_ = offer.guid;
  transfer->fileName_ = offer.fileName;
  transfer->comment_ = offer.comment;
  transfer->size_ = offer.size;
  transfer->remoteUser_ = offer.remoteUser;
  transfer->remoteAddress_ = offer.remoteAddress;
  transfer->route_ = offer.route;
  transfer->pace_ = offer.pace;
  transfer->dialog_ = offer.dialog;
  ReceiveFile file;
  if (!sizeFits) {
    transfer->refusal_ = "its size " + std::to_string(offer.size) + " is not one from 0 to " + std::to_string(kMaxSize);
  } else {
    GiveWayTo(offer);
    const PartOffer part{offer.guid, offer.remoteUser, offer.size, !atFilePort};
    if (OpenReceiveFile(part, &file, &transfer->refusal_)) transfer->refusal_.clear();
    else if (transfer->refusal_.empty()) transfer->refusal_ = "its file cannot be opened in FileTmp";
  }
  if (!transfer->refusal_.empty()) {
    transfer->size_ = std::clamp<int64_t>(offer.size, 0, kMaxSize);
    transfer->MarkEnded(false);
    return transfer;
  }
  transfer->part_ = file.claim;
  transfer->file_ = std::move(file.fd);
  transfer->path_ = file.path;
  transfer->position_ = file.length;
  if (file.length == offer.size) {
    // Nothing to fetch: its acceptance at the whole length tells the
    // sender so, and no connection is made for bytes it holds. One that a
    // receiver of this process left whole was said to have arrived then.
    transfer->foundWhole_ = file.wasWhole;
    transfer->state_ = kReceiving;
    transfer->file_.Reset();
    transfer->MarkEnded(true);
    return transfer;
  }
  transfer->state_ = kAcceptanceSent;
  if (atFilePort) {
    KeepUserTransfer(transfer, offer.route.filePort, offer.remoteUser);
    ListTransfer(transfer, offer.route.filePort);
  }
  {
    std::lock_guard lock(ReceiversLock());
    Receivers().push_back(transfer);
  }
  transfer->StartWorker();
  return transfer;
}

void TSIPFileTransfer::GiveWayTo(const Offer& offer) {
  std::vector<TSIPFileTransfer*> running;
  {
    std::lock_guard lock(ReceiversLock());
    for (TSIPFileTransfer* receiver : Receivers()) {
      // One whose last reference is going leaves the list in its
      // destructor, its worker already told to stop.
      if (receiver->remoteUser_ == offer.remoteUser && SameTransferGuid(receiver->guid_, offer.guid) &&
          receiver->TryAddRef())
        running.push_back(receiver);
    }
  }
  for (TSIPFileTransfer* receiver : running) {
    receiver->Stop();
    receiver->WaitUntilEnded(kGiveWayMs);
    receiver->Release();
  }
}

TSIPFileTransfer* TSIPFileTransfer::FindWaiting(const std::string& guid, const void* filePort) {
  return FindListedTransfer(guid, filePort);
}

bool TSIPFileTransfer::ClaimForBind(const std::string& user) {
  if (user != remoteUser_) return false;
  if (role_ == kReceiver) {
    int expected = kAcceptanceSent;
    return state_.compare_exchange_strong(expected, kSocketAttached);
  }
  const int state = state_.load();
  if (role_ != kSender || (state != kOfferSent && state != kAccepted)) return false;
  bool unclaimed = false;
  return claimed_.compare_exchange_strong(unclaimed, true);
}

bool TSIPFileTransfer::AwaitsBindOf(const std::string& user) const {
  if (user != remoteUser_) return false;
  const int state = state_.load();
  if (role_ == kReceiver) return state == kAcceptanceSent;
  return role_ == kSender && (state == kOfferSent || state == kAccepted) && !claimed_.load();
}

void TSIPFileTransfer::AttachConnection(UniqueFd socket, const char* leftover, size_t length) {
  std::lock_guard lock(lock_);
  // A transfer that gave up meanwhile lets the connection close.
  if (ending_ || aborted_ || stopRequested_) return;
  attached_ = std::move(socket);
  attachedLeftover_.assign(leftover, length);
  changed_.notify_all();
}

void TSIPFileTransfer::ReleaseBind() {
  if (role_ == kSender) {
    claimed_ = false;
    return;
  }
  int expected = kSocketAttached;
  state_.compare_exchange_strong(expected, kAcceptanceSent);
}

void TSIPFileTransfer::StartWorker() {
  {
    std::lock_guard lock(lock_);
    if (!aborted_ && !stopRequested_ && !workerStarted_) {
      workerStarted_ = true;
      // The worker keeps the transfer alive until its last statement;
      // when that release is the last one, the destructor runs on the
      // worker and lets it end on its own instead of joining itself.
      refs_ += kWorkerRef;
      worker_ = std::thread([this] {
        Run();
        {
          // Nothing joins an ended worker: it goes now, not when the last
          // reference to the transfer's record does.
          std::lock_guard lock(lock_);
          worker_.detach();
        }
        if (refs_.fetch_sub(kWorkerRef) == kWorkerRef) delete this;
      });
      return;
    }
    if (workerStarted_) return;
  }
  MarkEnded(false);
}

void TSIPFileTransfer::Run() {
  UniqueFd socket;
  std::string leftover;
  bool ok = route_.connectHost.empty() ? AwaitConnection(&socket, &leftover)
                                       : ConnectAndLogIn(&socket, &leftover);
  bool wholeAtPeer;
  {
    std::lock_guard lock(lock_);
    wholeAtPeer = peerHoldsAll_ && !aborted_ && !stopRequested_;
  }
  if (wholeAtPeer) {
    // Its receiver accepted at the whole length meanwhile: it holds the
    // file, and nothing goes again.
    state_ = kSending;
    file_.Reset();
    socket.Reset();
    MarkEnded(true);
    return;
  }
  if (!ok && !route_.connectHost.empty()) {
    // Refused, or closed before its login (a file port that had no place
    // for it): the peer's transfer waiting at its port for this connection
    // is told, so that it ends now and gives back what it holds (a
    // server's receive budget of this user) rather than wait its time out.
    bool tell;
    {
      std::lock_guard lock(lock_);
      tell = !aborted_ && !stopRequested_;
    }
    if (tell && dialog_) dialog_->SendCancel(guid_);
  }
  if (ok) {
    // A transfer stopped while its connection came (its dialog ended) does
    // not begin.
    std::lock_guard lock(lock_);
    ok = !aborted_ && !stopRequested_;
    dataPhase_ = ok;
  }
  if (ok) {
    UnlistTransfer(this);
    state_ = role_ == kSender ? kSending : kReceiving;
    if (dialog_) dialog_->DataPhaseStarted(this);
    ok = role_ == kSender ? StreamFile(socket.Get()) && AwaitPeerClose(socket.Get())
                          : ReceiveAll(socket.Get(), leftover);
  }
  // The receiver closes only now, holding the whole file: that close is
  // what tells the sender the transfer is done. A transfer stopped because
  // its user's access ended aborts instead: what its socket still held to
  // send (megabytes, behind a slow reader) never reaches him.
  file_.Reset();
  bool abort;
  {
    std::lock_guard lock(lock_);
    abort = userEnded_ && !ok;
  }
  if (abort) AbortConnection(socket);
  socket.Reset();
  MarkEnded(ok);
}

bool TSIPFileTransfer::ConnectAndLogIn(UniqueFd* socket, std::string* leftover) {
  UniqueFd connection =
      ConnectTcp(route_.connectHost, route_.connectPort, stop_, pace_.idleTimeoutMs);
  if (!connection.Valid()) return false;
  ConnectingLoginHost host(connection.Get(), stop_);
  TSIPFileLogin login(host);
  login.StartConnecting(route_.localUser, route_.password, guid_);
  explicit_bzero(route_.password.data(), route_.password.size());
  route_.password.clear();
  char buffer[kReceiveChunk];
  while (!login.Finished() && !host.broken_) {
    size_t received = 0;
    if (ReceiveSome(connection.Get(), buffer, sizeof buffer, &received, stop_,
                    pace_.idleTimeoutMs) != IoResult::kDone) {
      login.ConnectionClosed();
      break;
    }
    const size_t used = login.Input(buffer, received);
    // What followed the Bind's answer in the same read is file data.
    if (login.Finished()) leftover->assign(buffer + used, received - used);
  }
  if (host.broken_ || host.outcome_ != TSIPFileLogin::kReady) return false;
  if (role_ == kReceiver) state_ = kSocketAttached;
  *socket = std::move(connection);
  return true;
}

bool TSIPFileTransfer::AwaitConnection(UniqueFd* socket, std::string* leftover) {
  std::unique_lock lock(lock_);
  const auto handedOver = [&] { return attached_.Valid() || aborted_ || stopRequested_ || peerHoldsAll_; };
  if (pace_.idleTimeoutMs < 0) {
    changed_.wait(lock, handedOver);
  } else {
    changed_.wait_for(lock, std::chrono::milliseconds(pace_.idleTimeoutMs), handedOver);
  }
  if (!attached_.Valid() || aborted_ || stopRequested_) return false;
  *socket = std::move(attached_);
  *leftover = std::move(attachedLeftover_);
  return true;
}

bool TSIPFileTransfer::StreamFile(int socket) {
  // Blocks go out as the peer takes them: SendAll waits on a full window,
  // so the file is never queued whole in memory.
  char block[kSendBlock];
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // A receiver that takes every block at once never makes the sends
    // wait, where they would see the stop.
    if (stop_.Raised()) return false;
    const ssize_t n = ::read(file_.Get(), block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (SendAll(socket, block, static_cast<size_t>(n), stop_, pace_.idleTimeoutMs) != IoResult::kDone)
      return false;
    const int64_t sent = moved_ += n;
    SentBlock(guid_, sent);
    if (pace_.sendBytesPerSecond > 0) {
      const auto due = start + std::chrono::milliseconds(sent * 1000 / pace_.sendBytesPerSecond);
      const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(
          due - std::chrono::steady_clock::now());
      if (ahead.count() > 0 && !PauseUnlessStopped(stop_, static_cast<int>(ahead.count())))
        return false;
    }
  }
}

bool TSIPFileTransfer::AwaitPeerClose(int socket) {
  // The receiver sends nothing after the Bind: its orderly close is the
  // sign that it holds every byte. A reset (a receiver that died with data
  // unread) is a failure, and so is silence: no close while nothing moves
  // for the idle timeout, once the file's time at the floor pace has passed
  // since its last byte left (that time counts only while the receiver's
  // dialog lives). The send queue shrinking is movement: the bytes are
  // still on their way.
  using Clock = std::chrono::steady_clock;
  const int idle = pace_.idleTimeoutMs;
  const auto lastByte = Clock::now();
  const auto floorEnds =
      lastByte + std::chrono::milliseconds(std::max<int64_t>(idle, size_ * 1000 / kFloorBytesPerSecond));
  auto moved = lastByte;
  size_t queued = QueuedToSend(socket);
  std::optional<Clock::time_point> dialogEnd;
  char buffer[256];
  for (;;) {
    int slice = kNoTimeout;
    if (idle >= 0) {
      const auto now = Clock::now();
      if (!dialogEnd && dialogEnded_.load()) dialogEnd = now;
      const auto floor = dialogEnd ? std::min(floorEnds, *dialogEnd + std::chrono::milliseconds(idle)) : floorEnds;
      const auto until = std::max(moved + std::chrono::milliseconds(idle), floor);
      if (now >= until) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      slice = static_cast<int>(std::min<int64_t>(left, kQueueLookMs));
    }
    size_t n = 0;
    const IoResult result = ReceiveSome(socket, buffer, sizeof buffer, &n, stop_, slice);
    if (result == IoResult::kDone) continue;
    if (result == IoResult::kTimedOut) {
      const size_t now = QueuedToSend(socket);
      if (now < queued) moved = Clock::now();
      queued = now;
      continue;
    }
    return result == IoResult::kClosed;
  }
}

bool TSIPFileTransfer::ReceiveAll(int socket, const std::string& leftover) {
  bool ok = Store(leftover.data(), leftover.size());
  char buffer[kReceiveChunk];
  while (ok && moved_.load() < size_) {
    if (stop_.Raised()) return false;
    size_t n = 0;
    // A closed connection ends the transfer short of its size.
    if (ReceiveSome(socket, buffer, sizeof buffer, &n, stop_, pace_.idleTimeoutMs) != IoResult::kDone)
      return false;
    ok = Store(buffer, n);
  }
  return ok;
}

bool TSIPFileTransfer::Store(const char* data, size_t length) {
  const int64_t received = moved_.load();
  const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length),
                                                            size_ - received));
  // Stream bytes below the accepted position are already in the file.
  const size_t skip =
      received < position_ ? static_cast<size_t>(std::min<int64_t>(take, position_ - received))
                           : 0;
  const char* bytes = data + skip;
  size_t left = take - skip;
  while (left > 0) {
    const ssize_t n = ::write(file_.Get(), bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  moved_ += static_cast<int64_t>(take);
  return true;
}

void TSIPFileTransfer::MarkEnded(bool done) {
  bool drop = false;
  bool giveBack = false;
  bool stoppedForUser = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (ending_) return;
    ending_ = true;
    // Unlisted before anyone sees the end: an ended transfer is never bound.
    UnlistTransfer(this);
    ForgetUserTransfer(this);
    ForgetReceiver(this);
    if (!done) state_ = role_ == kSender ? kSendFailed : kReceiveFailed;
    outcome_ = done ? TransferOutcome::kDone : TransferOutcome::kFailed;
    drop = !done && (aborted_ || peerGone_ || userEnded_) && !partDropped_;
    partDropped_ = partDropped_ || drop;
    giveBack = budgeted_;
    budgeted_ = false;
    stoppedForUser = !done && userEnded_;
  }
  // Nothing waits on the signal any more: no worker runs, or this is its
  // last step.
  stop_.Close();
  if (giveBack) ReturnReceiveBudget(route_.filePort, remoteUser_, size_);
  if (role_ == kReceiver) ReceiveEnded(part_, done);
  const bool removed = drop && DropPartialFile();
  if (stoppedForUser && dialog_)
    dialog_->StoppedForItsUser(this, removed, role_ == kReceiver ? std::max(moved_.load(), position_) : 0);
  if (dialog_) dialog_->TransferEnded(this);
  std::shared_ptr<IFileTransferWatcher> watcher;
  {
    std::lock_guard<std::mutex> lock(lock_);
    watcher = std::move(watcher_);
    watcherTold_ = true;
  }
  if (watcher) watcher->TransferEnded(this);
  // Whoever waits for the end finds the dialog and the watcher told.
  std::lock_guard<std::mutex> lock(lock_);
  ended_ = true;
  changed_.notify_all();
}

void TSIPFileTransfer::WatchEnd(std::shared_ptr<IFileTransferWatcher> watcher) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!watcherTold_) {
      watcher_ = std::move(watcher);
      return;
    }
  }
  if (watcher) watcher->TransferEnded(this);
}

bool TSIPFileTransfer::DropPartialFile() {
  // Only while this receiver still holds the part: one that a later
  // receiver of the guid took over, or that arrived whole, stays.
  return role_ == kReceiver && DropPart(part_);
}

void TSIPFileTransfer::Abort() {
  bool endNow;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (ending_) {
      // The sender's cancel often closes the connection before its Cancel
      // body arrives: the part is dropped all the same. A done file stays.
      aborted_ = true;
      if (!partDropped_ && outcome_.load() == TransferOutcome::kFailed) {
        partDropped_ = true;
        DropPartialFile();
      }
      return;
    }
    aborted_ = true;
    endNow = !workerStarted_;
    changed_.notify_all();
  }
  EndWorker(endNow);
}

void TSIPFileTransfer::EndWorker(bool noWorker) {
  // The worker's wait, its reads and writes all watch the signal: it closes
  // the connection and ends the transfer on its own thread.
  stop_.Raise();
  if (noWorker) {
    file_.Reset();
    MarkEnded(false);
  }
}

void TSIPFileTransfer::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopRequested_ = true;
    changed_.notify_all();
  }
  stop_.Raise();
}

bool TSIPFileTransfer::StopForItsUser() {
  bool endNow;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (ending_) return false;
    userEnded_ = true;
    stopRequested_ = true;
    endNow = !workerStarted_;
    changed_.notify_all();
  }
  EndWorker(endNow);
  return true;
}

void TSIPFileTransfer::PeerDialogEnded() {
  dialogEnded_ = true;
  if (route_.filePort == nullptr) return;  // a client's
  bool stop = false;
  bool drop = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    peerGone_ = true;
    if (ending_) {
      drop = !partDropped_ && outcome_.load() == TransferOutcome::kFailed;
      partDropped_ = partDropped_ || drop;
    } else if (!dataPhase_) {
      // What runs its data phase goes on: its connection is alive.
      stopRequested_ = true;
      changed_.notify_all();
      stop = true;
    }
  }
  if (stop) stop_.Raise();
  if (drop) DropPartialFile();
}

bool TSIPFileTransfer::WaitUntilEnded(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(lock_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

int TSIPFileTransfer::Cancel() {
  if (outcome_.load() == TransferOutcome::kDone) return 1;
  if (dialog_) dialog_->SendCancel(guid_);
  Abort();
  return 1;
}

int TSIPFileTransfer::GetProgress() {
  if (outcome_.load() == TransferOutcome::kDone) return 100;
  if (size_ <= 0) return 0;
  const int64_t moved = moved_.load();
  const int64_t held = role_ == kReceiver ? std::max(moved, position_) : moved;
  return static_cast<int>(std::min<int64_t>(held * 100 / size_, 100));
}

uint32_t TSIPFileTransfer::AddRef() { return (++refs_) % kWorkerRef; }

bool TSIPFileTransfer::TryAddRef() {
  uint32_t count = refs_.load();
  while (count != 0) {
    if (refs_.compare_exchange_weak(count, count + 1)) return true;
  }
  return false;
}

uint32_t TSIPFileTransfer::Release() {
  uint32_t current = refs_.load();
  for (;;) {
    // Nobody but the worker would hold the transfer any more: end the
    // worker rather than let it wait on a silent peer for ever. Raised
    // while this reference still keeps the transfer alive.
    if (current == kWorkerRef + 1) Stop();
    if (refs_.compare_exchange_weak(current, current - 1)) break;
  }
  const uint32_t count = current - 1;
  if (count == 0) delete this;
  return count % kWorkerRef;
}

TSIPFileTransfer::~TSIPFileTransfer() {
  UnlistTransfer(this);
  ForgetUserTransfer(this);
  ForgetReceiver(this);
  stop_.Raise();
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
}

}  // namespace TSIP
