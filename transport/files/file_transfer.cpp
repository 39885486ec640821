#include "transport/files/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "transport/files/file_login.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/files/transfer_guid.h"
#include "transport/files/transfer_list.h"
#include "transport/message/text_functions.h"

namespace TSIP {

namespace {

constexpr size_t kSendBlock = 1024;
constexpr size_t kReceiveChunk = 4096;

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
  transfer->fileName_ = FileNameOfPath(request.path.c_str());
  transfer->localUser_ = request.localUser;
  transfer->password_ = request.password;
  transfer->dialog_ = request.dialog;
  transfer->state_ = kOfferSent;
  return transfer;
}

std::string TSIPFileTransfer::OfferFileName() const { return fileName_; }

void TSIPFileTransfer::OnAcceptance(const std::string& host, uint16_t port, bool connect) {
  int expected = kOfferSent;
  if (role_ != kSender || !state_.compare_exchange_strong(expected, kAccepted)) return;
  if (!connect) return;
  host_ = host;
  port_ = port;
  StartWorker(&TSIPFileTransfer::RunSender);
}

TSIPFileTransfer* TSIPFileTransfer::StartReceiving(const Offer& offer) {
  auto* transfer = new TSIPFileTransfer();
  transfer->role_ = kReceiver;
  transfer->guid_ = offer.guid;
  transfer->fileName_ = offer.fileName;
  transfer->comment_ = offer.comment;
  transfer->size_ = offer.size;
  transfer->remoteUser_ = offer.remoteUser;
  transfer->dialog_ = offer.dialog;
  ReceiveFile file;
  if (offer.size < 0 || offer.size > kMaxSize || !OpenReceiveFile(offer.guid, &file)) {
    transfer->size_ = std::clamp<int64_t>(offer.size, 0, kMaxSize);
    transfer->MarkEnded(kReceiveFailed);
    return transfer;
  }
  if (file.length > offer.size) {
    // More than the whole offer: not a beginning of this file.
    if (::ftruncate(file.fd.Get(), 0) != 0) {
      transfer->MarkEnded(kReceiveFailed);
      return transfer;
    }
    file.length = 0;
  }
  transfer->file_ = std::move(file.fd);
  transfer->position_ = file.length;
  transfer->state_ = kAcceptanceSent;
  ListTransfer(transfer);
  return transfer;
}

TSIPFileTransfer* TSIPFileTransfer::FindReceiving(const std::string& guid) {
  return FindListedTransfer(guid);
}

bool TSIPFileTransfer::ClaimForBind(const std::string& user) {
  if (role_ != kReceiver || user != remoteUser_) return false;
  int expected = kAcceptanceSent;
  return state_.compare_exchange_strong(expected, kSocketAttached);
}

void TSIPFileTransfer::BeginReceiving(UniqueFd socket, const char* leftover, size_t length) {
  if (state_.load() != kSocketAttached) return;
  socket_ = std::move(socket);
  leftover_.assign(leftover, length);
  state_ = kReceiving;
  if (dialog_) dialog_->DataPhaseStarted(this);
  StartWorker(&TSIPFileTransfer::RunReceiver);
}

void TSIPFileTransfer::ReleaseBind() {
  int expected = kSocketAttached;
  state_.compare_exchange_strong(expected, kAcceptanceSent);
}

void TSIPFileTransfer::StartWorker(void (TSIPFileTransfer::*run)()) {
  // The worker keeps the transfer alive until its last statement; when
  // that release is the last one, the destructor runs on the worker and
  // lets it end on its own instead of joining itself.
  refs_ += kWorkerRef;
  worker_ = std::thread([this, run] {
    (this->*run)();
    if (refs_.fetch_sub(kWorkerRef) == kWorkerRef) delete this;
  });
}

void TSIPFileTransfer::RunSender() {
  UniqueFd socket = ConnectTcp(host_, port_, stop_);
  if (!socket.Valid()) return MarkEnded(kSendFailed);
  ConnectingLoginHost host(socket.Get(), stop_);
  TSIPFileLogin login(host);
  login.StartConnecting(localUser_, password_, guid_);
  password_.clear();
  char buffer[kReceiveChunk];
  while (!login.Finished() && !host.broken_) {
    size_t received = 0;
    if (ReceiveSome(socket.Get(), buffer, sizeof buffer, &received, stop_) != IoResult::kDone) {
      login.ConnectionClosed();
      break;
    }
    login.Input(buffer, received);
  }
  if (host.broken_ || host.outcome_ != TSIPFileLogin::kReady) return MarkEnded(kSendFailed);
  state_ = kSending;
  if (dialog_) dialog_->DataPhaseStarted(this);
  const bool sent = StreamFile(socket.Get());
  file_.Reset();
  MarkEnded(sent ? kSending : kSendFailed);
}

bool TSIPFileTransfer::StreamFile(int socket) {
  // Blocks go out as the peer takes them: SendAll waits on a full window,
  // so the file is never queued whole in memory.
  char block[kSendBlock];
  for (;;) {
    const ssize_t n = ::read(file_.Get(), block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (SendAll(socket, block, static_cast<size_t>(n), stop_) != IoResult::kDone) return false;
  }
}

void TSIPFileTransfer::RunReceiver() {
  bool ok = Store(leftover_.data(), leftover_.size());
  leftover_.clear();
  char buffer[kReceiveChunk];
  while (ok && received_.load() < size_) {
    size_t n = 0;
    // A closed connection ends the transfer short of its size.
    if (ReceiveSome(socket_.Get(), buffer, sizeof buffer, &n, stop_) != IoResult::kDone) {
      ok = false;
      break;
    }
    ok = Store(buffer, n);
  }
  file_.Reset();
  socket_.Reset();
  MarkEnded(ok ? kReceiving : kReceiveFailed);
}

bool TSIPFileTransfer::Store(const char* data, size_t length) {
  const int64_t received = received_.load();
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
  received_ += static_cast<int64_t>(take);
  return true;
}

void TSIPFileTransfer::MarkEnded(int state) {
  state_ = state;
  if (role_ == kReceiver) UnlistTransfer(this);
  std::lock_guard<std::mutex> lock(endLock_);
  ended_ = true;
  endChanged_.notify_all();
}

void TSIPFileTransfer::Stop() { stop_.Raise(); }

bool TSIPFileTransfer::WaitUntilEnded(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(endLock_);
  return endChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

int TSIPFileTransfer::Cancel() {
  if (dialog_) dialog_->SendCancel(guid_);
  return 1;
}

int TSIPFileTransfer::GetProgress() {
  if (size_ <= 0) return 0;
  return static_cast<int>(received_.load() / size_ * 100);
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
    if (current == kWorkerRef + 1) stop_.Raise();
    if (refs_.compare_exchange_weak(current, current - 1)) break;
  }
  const uint32_t count = current - 1;
  if (count == 0) delete this;
  return count % kWorkerRef;
}

TSIPFileTransfer::~TSIPFileTransfer() {
  UnlistTransfer(this);
  stop_.Raise();
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
}

}  // namespace TSIP
