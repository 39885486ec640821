/*
 * Runs non-blocking IPv4 UDP and TCP sockets on two threads that share one core object. Outgoing
 * data is queued per socket for the send thread, apart from datagrams that can leave at once on
 * the caller's thread; the receive thread polls the listed sockets, finishes connects, fills the
 * incoming queues and reports what happened to an event sink. Sockets hold the core and the core
 * lists the sockets, a cycle that Stop breaks by emptying the list. Until Start has run, queued
 * packets stay where they are and no incoming data is read. The functions at the end build,
 * resolve and compare addresses.
 */
#include "transport/terminal/socket_pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace TSIP {
namespace {

class PoolCore;

// The first reference belongs to whoever receives the new socket, and the pool's list holds
// another. Releasing it without Close therefore leaves it open and polled until the pool stops.
class Socket final : public ISIPSocket {
 public:
  Socket(std::shared_ptr<PoolCore> pool, int fd, int type, int state)
      : pool_(std::move(pool)), fd_(fd), type_(type), state_(state) {}

  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The result comes from the decrement itself: reading refs_ a second time could touch an
    // object that another thread has just deleted.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  int Connect(const sockaddr_in& address) override;
  void Close() override;
  int Listen() override;
  ISIPSocket* Accept() override;
  int Send(const void* data, size_t length) override;
  PacketPtr Receive() override;
  int SendTo(const void* data, size_t length, const sockaddr_in& address) override;
  void SetEventSink(ISIPSocketNotify* sink) override { sink_ = sink; }
  ISIPSocketNotify* GetEventSink() override { return sink_; }
  void SetValue(uint32_t value) override { value_ = value; }
  uint32_t GetValue() override { return value_; }
  void SetOwnerObject(IUnknown* owner) override {
    std::lock_guard lock(ownerMutex_);
    owner_ = owner;
  }
  IUnknown* GetOwnerObject() override {
    std::lock_guard lock(ownerMutex_);
    return owner_.Get();
  }
  void SetSignal() override {
    std::lock_guard lock(signalMutex_);
    signalled_ = true;
    signalCv_.notify_one();
  }
  void ResetSignal() override {
    std::lock_guard lock(signalMutex_);
    signalled_ = false;
  }
  // The flag outlasts the notify, so a SetSignal made before the wait is not lost. Two of them
  // before one wait still count as one: the first wait returns 0, the next can time out with 258.
  uint32_t WaitSignal(uint32_t milliseconds) override {
    std::unique_lock lock(signalMutex_);
    if (!signalCv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled_; })) return 258;
    signalled_ = false;  // auto-reset
    return 0;
  }
  int GetType() override { return type_; }
  int GetState() override { return state_; }
  sockaddr_in LocalAddress() override {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd_ >= 0) getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
  }
  // Only QueueIncoming notifies inCv_, so closing the socket does not cut this wait short.
  bool WaitIncoming(uint32_t milliseconds) override {
    std::unique_lock lock(inMutex_);
    return inCv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !in_.empty(); });
  }

  // Pool side.
  int fd() const { return fd_; }
  bool connecting() const { return connecting_; }
  bool IncomingFull() {
    std::lock_guard lock(inMutex_);
    return in_.size() >= Limit();
  }
  bool OutgoingEmpty() override {
    std::lock_guard lock(outMutex_);
    return out_.empty();
  }
  void QueueIncoming(PacketPtr packet) {
    {
      std::lock_guard lock(inMutex_);
      // A backstop: the receive loop does not watch a socket whose queue is full and adds at most
      // one packet a round. For a stream a drop here would tear a hole in the byte sequence.
      if (in_.size() >= Limit()) return;
      in_.push_back(std::move(packet));
    }
    inCv_.notify_all();
  }
  // Sends up to the per-pass count; true when anything went out.
  bool SendSome();
  void FinishConnect();
  void Raise(int code);
  void MarkClosed();

 private:
  ~Socket() {
    // The descriptor is closed here and not in Close, so the system cannot hand its number to a
    // new socket while a thread with a reference still uses it.
    if (fd_ >= 0) ::close(fd_);
  }
  size_t Limit() const { return type_ == kSocketDatagram ? kMaxQueuedDatagrams : kMaxQueuedStreamPackets; }
  bool PushOutgoing(PacketPtr packet);

  std::shared_ptr<PoolCore> pool_;
  const int fd_;
  const int type_;
  std::atomic<int> state_;
  std::atomic<bool> connecting_{false};
  std::atomic<ULONG> refs_{1};
  std::atomic<ISIPSocketNotify*> sink_{nullptr};
  std::atomic<uint32_t> value_{0};
  // Assigning a ComPtr is not atomic, so setting and reading the owner need a lock.
  std::mutex ownerMutex_;
  ComPtr<IUnknown> owner_;
  std::mutex signalMutex_;
  std::condition_variable signalCv_;
  bool signalled_ = false;
  std::mutex outMutex_;
  std::condition_variable outCv_;
  std::deque<PacketPtr> out_;
  PacketPtr sending_;     // the packet the send thread is sending; only it touches this
  size_t outOffset_ = 0;  // bytes of it already sent
  std::mutex inMutex_;
  std::condition_variable inCv_;
  std::deque<PacketPtr> in_;
};

// The state the pool's threads share with the pool and its sockets; the
// threads keep it alive, so a pool whose last reference goes on one of its
// own threads can let that thread end on its own.
class PoolCore : public std::enable_shared_from_this<PoolCore> {
 public:
  PoolCore() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~PoolCore() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }

  void Wake() {
    WakeReceiver();
    WakeSender();
  }
  // The receive thread builds its list of watched sockets anew.
  void WakeReceiver() {
    const uint64_t one = 1;
    // Writes add up in the eventfd's counter, so several wakes before the thread reads it cost one
    // round.
    if (wakeFd_ >= 0) [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }
  // The send thread looks at the outgoing queues.
  void WakeSender() {
    std::lock_guard lock(sendMutex_);
    // The waiting thread tests this flag: a wake that falls between its look at the queues and its
    // wait would otherwise go unheard until the wait times out.
    sendPending_ = true;
    sendCv_.notify_all();
  }
  void Add(Socket* socket) {
    {
      std::lock_guard lock(mutex_);
      sockets_.emplace_back(socket);
    }
    // Without the wake, a new socket could go unwatched until the running poll ends, up to 3
    // seconds later.
    Wake();
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return sockets_.size();
  }
  // A copy that holds references lets the send thread work through the sockets without mutex_, so
  // an event raised on the way may create sockets or ask for the count.
  std::vector<ComPtr<Socket>> Snapshot() {
    std::lock_guard lock(mutex_);
    return sockets_;
  }
  void Start(std::shared_ptr<PoolCore> self) {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    // Each thread's lambda holds the core, which therefore lives until both loops have returned,
    // even if the pool and its sockets are gone by then.
    sendThread_ = std::thread([self] { self->SendLoop(); });
    receiveThread_ = std::thread([self] { self->ReceiveLoop(); });
  }
  void Stop() {
    // Lowered before the wake: a thread woken first could still find it true and go back to
    // waiting.
    running_ = false;
    Wake();
    for (std::thread* t : {&sendThread_, &receiveThread_}) {
      // Neither thread is joinable when Start never ran.
      if (!t->joinable()) continue;
      if (t->get_id() == std::this_thread::get_id()) {
        t->detach();  // the thread ends after this call returns; it holds the core
      } else {
        t->join();
      }
    }
    // Declared before the lock and so destroyed after it is released: the last release of a socket
    // also lets go of its owner object, and that must not happen under mutex_.
    std::vector<ComPtr<Socket>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(sockets_);
  }

  // Under a lock, so that once SetLogSink has replaced a sink no thread is
  // still inside the old one and its owner may go.
  void Log(const char* text) {
    std::lock_guard lock(logMutex_);
    // OnText runs with logMutex_ held, and that mutex is not recursive: a sink must not call
    // SetLogSink from inside it.
    if (logSink_ != nullptr) logSink_->OnText(text);
  }
  void SetLogSink(ISIPTextSink* sink) {
    std::lock_guard lock(logMutex_);
    logSink_ = sink;
  }

  // The pool's sink is a fallback, asked only when the socket has none of its own. Callers must
  // hold none of the mutexes here, because a sink may call Send, Receive or Close straight from
  // the event.
  void Raise(Socket* socket, int code) {
    ISIPSocketNotify* sink = socket->GetEventSink();
    if (sink == nullptr) sink = poolSink_;
    if (sink != nullptr) sink->OnSocketEvent(socket, code);
  }

  std::atomic<ISIPSocketNotify*> poolSink_{nullptr};
  std::atomic<void*> value1_{nullptr};
  std::atomic<void*> value2_{nullptr};

 private:
  void SendLoop();
  std::mutex logMutex_;
  ISIPTextSink* logSink_ = nullptr;
  void ReceiveLoop();

  std::mutex mutex_;
  std::vector<ComPtr<Socket>> sockets_;
  bool started_ = false;
  std::atomic<bool> running_{true};
  std::thread sendThread_;
  std::thread receiveThread_;
  const int wakeFd_;
  std::mutex sendMutex_;
  std::condition_variable sendCv_;
  bool sendPending_ = false;
};

void Socket::Raise(int code) { pool_->Raise(this, code); }

void Socket::MarkClosed() {
  // Several threads may close at once; the exchange lets one through, so the cleanup and the
  // closed event are not repeated by the others.
  if (state_.exchange(kSocketClosedState) == kSocketClosedState) return;
  // shutdown ends the connection for both directions but keeps the descriptor valid for a thread
  // that is still inside a call on it.
  if (type_ == kSocketStream && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  {
    std::lock_guard lock(outMutex_);
    // Datagrams queued before the close still leave: the BYE of a terminal
    // that stops right after it must reach the peer. A datagram never
    // blocks, so this does not hold up the close.
    if (type_ == kSocketDatagram && fd_ >= 0) {
      for (const auto& packet : out_) {
        ::sendto(fd_, packet->data.data(), packet->length, MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&packet->address), sizeof packet->address);
      }
    }
    // The receive loop unlists a closed socket only once this queue is empty.
    out_.clear();
  }
  // Senders blocked on a full queue wake and see the closed state. outMutex_ was taken after the
  // state changed, so a sender that tested the state before that is already waiting and hears
  // this.
  outCv_.notify_all();
  pool_->Wake();
  Raise(kSocketClosed);
}

int Socket::Connect(const sockaddr_in& address) {
  if (type_ == kSocketDatagram) {
    state_ = kSocketNew;
    return 1;
  }
  state_ = kSocketNew;
  const int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (r != 0 && errno != EINPROGRESS) return 0;
  // Set even when connect succeeded at once, so the outcome comes through FinishConnect on the
  // receive thread either way. Until then the state stays kSocketNew and SendSome leaves the queue
  // alone.
  connecting_ = true;
  pool_->Wake();
  return 1;
}

void Socket::FinishConnect() {
  connecting_ = false;
  int error = 0;
  socklen_t len = sizeof error;
  // poll only tells that the attempt is over; SO_ERROR tells how it ended, with 0 for success.
  getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
  if (error != 0) {
    MarkClosed();
    return;
  }
  state_ = kSocketConnectedState;
  Raise(kSocketConnected);
}

void Socket::Close() {
  if (state_ != kSocketClosedState) MarkClosed();
}

int Socket::Listen() {
  if (type_ != kSocketStream || ::listen(fd_, SOMAXCONN) != 0) return 0;
  state_ = kSocketListening;
  pool_->Wake();
  return 1;
}

ISIPSocket* Socket::Accept() {
  // Linux does not pass the listener's non-blocking flag on to accepted sockets, so it is asked
  // for here.
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* accepted = new Socket(pool_, fd, type_, kSocketConnectedState);
  // The sink has to be in place before Add: from then on the receive thread may raise events for
  // this socket.
  accepted->SetEventSink(GetEventSink());
  pool_->Add(accepted);
  return accepted;
}

bool Socket::PushOutgoing(PacketPtr packet) {
  {
    std::unique_lock lock(outMutex_);
    if (type_ == kSocketStream) {
      // The send thread makes the room waited for here, so a stream's Send must not be called on
      // that thread while the queue is full: it would wait for itself.
      outCv_.wait(lock, [&] { return out_.size() < Limit() || state_ == kSocketClosedState; });
      if (state_ == kSocketClosedState) return false;
    } else if (out_.size() >= Limit()) {
      return false;
    }
    out_.push_back(std::move(packet));
  }
  pool_->WakeSender();
  return true;
}

int Socket::Send(const void* data, size_t length) {
  auto packet = std::make_unique<TSIPPacket>();
  packet->length = static_cast<uint32_t>(length);
  packet->data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
  return PushOutgoing(std::move(packet)) ? 1 : 0;
}

int Socket::SendTo(const void* data, size_t length, const sockaddr_in& address) {
  {
    // A datagram never blocks: with nothing queued before it, it leaves on
    // the caller's thread, which spares waking the send thread for every
    // message. Anything queued goes first, in order; a datagram the
    // kernel does not take now waits in the queue like the others.
    std::lock_guard lock(outMutex_);
    if (type_ == kSocketDatagram && out_.empty() && state_ != kSocketClosedState &&
        ::sendto(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address) >= 0)
      return 1;
  }
  // The bytes are copied because the caller's buffer may be gone by the time the send thread
  // reaches the packet.
  auto packet = std::make_unique<TSIPPacket>();
  packet->length = static_cast<uint32_t>(length);
  packet->address = address;
  packet->data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
  return PushOutgoing(std::move(packet)) ? 1 : 0;
}

PacketPtr Socket::Receive() {
  PacketPtr packet;
  bool full;
  {
    std::lock_guard lock(inMutex_);
    if (in_.empty()) return nullptr;
    // Noted before the pop: a stream's queue of 256 packets counts as full here and has room again
    // at 255. Taking from a queue that was not full needs no wake.
    full = in_.size() >= Limit();
    packet = std::move(in_.front());
    in_.pop_front();
  }
  // A full queue is not watched: the receive thread watches it again.
  if (full) pool_->WakeReceiver();
  return packet;
}

bool Socket::SendSome() {
  if (state_ == kSocketClosedState || connecting_) return false;
  if (type_ == kSocketStream && state_ != kSocketConnectedState) return false;
  // The bound keeps one busy socket from holding up the others: 30 queued datagrams leave in three
  // passes, with the other sockets served in between.
  const int perPass = type_ == kSocketDatagram ? 10 : 5;
  bool any = false;
  for (int i = 0; i < perPass; ++i) {
    if (type_ == kSocketDatagram) {
      // Sent under the queue's lock: a caller that finds the queue empty
      // and sends at once never overtakes a datagram taken from it.
      ssize_t n;
      {
        std::lock_guard lock(outMutex_);
        if (out_.empty()) break;
        const TSIPPacket& packet = *out_.front();
        n = ::sendto(fd_, packet.data.data(), packet.length, MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&packet.address), sizeof packet.address);
        // Popped whether or not the kernel took it: a refused datagram is logged and lost, not
        // tried again.
        out_.pop_front();
      }
      if (n < 0) pool_->Log("Send error!");
    } else {
      if (!sending_) {
        // Taken out of the queue first: a Close on another thread may empty
        // the queue while the packet is on its way.
        std::lock_guard lock(outMutex_);
        if (out_.empty()) break;
        sending_ = std::move(out_.front());
        out_.pop_front();
        outOffset_ = 0;
      }
      TSIPPacket* packet = sending_.get();
      // The kernel may take only part: of 4096 bytes it accepts 1000, outOffset_ becomes 1000, and
      // the next pass sends the remaining 3096 before anything else of this stream.
      const ssize_t n = ::send(fd_, packet->data.data() + outOffset_, packet->length - outOffset_, MSG_NOSIGNAL);
      if (n > 0) outOffset_ += static_cast<size_t>(n);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return any;  // the kernel is full: next pass
      if (n < 0) {
        sending_.reset();
        MarkClosed();
        return any;
      }
      // True although the packet is unfinished: it makes the send loop start another pass without
      // sleeping.
      if (outOffset_ < packet->length) return true;
    }
    sending_.reset();
    any = true;
    bool drained;
    {
      std::lock_guard lock(outMutex_);
      drained = out_.empty();
    }
    outCv_.notify_all();
    // Raised with no lock held, whenever a packet just handled left the queue empty. A caller that
    // sends slowly may hear it after each packet.
    if (drained) Raise(kSocketDrained);
  }
  return any;
}

void PoolCore::SendLoop() {
  size_t cursor = 0;
  while (running_) {
    const auto sockets = Snapshot();
    bool any = false;
    for (size_t i = 0; i < sockets.size(); ++i) {
      // The starting socket moves on by one each pass, so none is always served last: with three
      // sockets and cursor 1 the order is 1, 2, 0.
      Socket* s = sockets[(cursor + i) % sockets.size()].Get();
      if (s->SendSome()) any = true;
    }
    if (!sockets.empty()) cursor = (cursor + 1) % sockets.size();
    if (!any) {
      std::unique_lock lock(sendMutex_);
      // The 20 ms limit also brings back a stream whose kernel buffer was full: nothing wakes this
      // thread when that buffer has room again.
      sendCv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return sendPending_ || !running_; });
      sendPending_ = false;
    }
  }
}

void PoolCore::ReceiveLoop() {
  std::vector<char> buffer(4096);
  // One byte more than a datagram may have tells an over-long one.
  std::vector<char> big(buffer.size() + 1);
  while (running_) {
    std::vector<ComPtr<Socket>> watched;
    std::vector<pollfd> fds;
    // The wake descriptor takes slot 0, so fds[i] belongs to watched[i - 1]; the two lists must
    // grow together.
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    {
      std::lock_guard lock(mutex_);
      std::erase_if(sockets_, [](const ComPtr<Socket>& s) {
        // Takes outMutex_ while mutex_ is held. Code that holds outMutex_ must therefore not ask
        // for mutex_, or the two threads could block each other.
        return s->GetState() == kSocketClosedState && s->OutgoingEmpty();
      });
      // poll has no cap on the number of sockets it watches.
      for (const auto& s : sockets_) {
        short events = 0;
        if (s->GetState() == kSocketClosedState) continue;
        if (s->connecting()) {
          // A connect under way reports its end, good or bad, as writability or an error.
          events = POLLOUT;
        } else if (s->GetState() == kSocketListening) {
          events = POLLIN;
        } else if (!s->IncomingFull()) {
          events = POLLIN;
        }
        if (events == 0) continue;
        // This reference keeps the descriptor open during poll even if the caller and the pool's
        // list let the socket go meanwhile.
        watched.push_back(s);
        fds.push_back(pollfd{s->fd(), events, 0});
      }
    }
    const int ready = ::poll(fds.data(), fds.size(), 3000);
    // A timeout or an interrupted poll just builds the list anew.
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) {
      uint64_t count;
      // Reading resets the counter to zero; left alone, it would make each following poll return
      // at once.
      [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Socket* s = watched[i - 1].Get();
      if (s->connecting()) {
        s->FinishConnect();
      } else if (s->GetType() == kSocketDatagram) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(s->fd(), big.data(), big.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // A 5000-byte datagram fills all 4097 bytes of the buffer, which exceeds 4096, so it is
        // dropped rather than passed on cut short. Empty ones are ignored.
        if (n > 0 && static_cast<size_t>(n) <= buffer.size()) {
          auto packet = std::make_unique<TSIPPacket>();
          packet->length = static_cast<uint32_t>(n);
          packet->address = from;
          packet->data.assign(big.data(), big.data() + n);
          s->QueueIncoming(std::move(packet));
        }
        // Raised even when nothing was queued, so a listener must expect Receive to return null.
        s->Raise(kSocketReceived);
      } else if (s->GetState() == kSocketListening) {
        // poll reports a state, not a change: this event repeats each round until Accept has taken
        // the waiting connections.
        s->Raise(kSocketConnectionWaiting);
      } else if (s->GetState() == kSocketConnectedState) {
        const ssize_t n = ::recv(s->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
          auto packet = std::make_unique<TSIPPacket>();
          packet->length = static_cast<uint32_t>(n);
          packet->data.assign(buffer.data(), buffer.data() + n);
          s->QueueIncoming(std::move(packet));
          s->Raise(kSocketReceived);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          s->Close();
        }
      }
    }
  }
}

class SocketPool final : public ISIPSocketPool {
 public:
  SocketPool() : core_(std::make_shared<PoolCore>()) {}

  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  int Start(const sockaddr_in&) override {
    core_->Start(core_);
    return 1;
  }
  void SetEventSink(ISIPSocketNotify* sink) override { core_->poolSink_ = sink; }
  ISIPSocket* CreateSocket(const sockaddr_in& local, int type) override {
    if (type != kSocketDatagram && type != kSocketStream) return nullptr;
    const int fd = ::socket(AF_INET, (type == kSocketDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            type == kSocketDatagram ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0) return nullptr;
    if (type == kSocketStream) {
      const int on = 1;
      // Lets a restarted listener bind its port while old connections on it are still in
      // TIME_WAIT.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return nullptr;
    }
    // From here the socket owns the descriptor; on the failure path above it had to be closed by
    // hand.
    auto* socket = new Socket(core_, fd, type, kSocketNew);
    core_->Add(socket);
    return socket;
  }
  void SetLogSink(ISIPTextSink* sink) override { core_->SetLogSink(sink); }
  void* GetValue1() override { return core_->value1_; }
  void SetValue1(void* value) override { core_->value1_ = value; }
  void SetValue2(void* value) override { core_->value2_ = value; }
  void* GetValue2() override { return core_->value2_; }
  size_t SocketCount() override { return core_->Count(); }

 private:
  // Sockets that callers still hold outlive the pool and keep the core, but no thread serves them
  // any more.
  ~SocketPool() { core_->Stop(); }

  std::shared_ptr<PoolCore> core_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

ISIPSocketPool* CreateSocketPool() { return new SocketPool(); }

bool MakeAddress(const char* ip, uint16_t port, sockaddr_in& out) {
  // Cleared first, so a failed call leaves a zero address with the family and port set, not stale
  // contents.
  out = sockaddr_in{};
  out.sin_family = AF_INET;
  out.sin_port = htons(port);
  return ip != nullptr && inet_pton(AF_INET, ip, &out.sin_addr) == 1;
}

bool ResolveAddress(const char* host, uint16_t port, sockaddr_in& out) {
  if (MakeAddress(host, port, out)) return true;
  if (host == nullptr || *host == 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing each address once per type. The call may
  // wait for a name server.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // The cast holds because the hints ask for AF_INET only. The first result is taken.
  out = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // Set after the copy, which brought port 0 because no service was named in the lookup.
  out.sin_port = htons(port);
  freeaddrinfo(found);
  return true;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  // Both sides are in network byte order and compare as they are; the padding of sockaddr_in is
  // left out.
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace TSIP
