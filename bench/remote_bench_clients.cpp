#include "bench/remote_bench_clients.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/com/com.h"
#include "transport/terminal/sip_terminal.h"

namespace bench {

using namespace TSIP;

// One client terminal and its notify: it sends the next message when the
// last one is acknowledged, and counts what reaches it by text
// ("m SENDER SEQUENCE").
class TRemoteBenchClients::Client final : public ISIPTerminalNotify {
 public:
  Client(int index, const Options& options) : index_(index) {
    TSIPTerminalCreation creation;
    creation.localUri = "sip:" + options.user(index) + "@127.0.0.1:0";
    creation.mode = kModeClient;
    creation.bindAddress = "127.0.0.1";
    terminal_ = ComPtr<ISIPTerminal>::Adopt(CreateSIPTerminal(creation));
    if (terminal_) terminal_->SetNotify(this);
  }
  ~Client() {
    if (dialog_) dialog_->Bye();
    dialog_.Reset();
    if (terminal_) {
      terminal_->SetNotify(nullptr);
      terminal_->GetCounts(nullptr, nullptr);  // waits out a pass under way
    }
  }

  bool StartLogin(const Options& options) {
    if (!terminal_) return false;
    const std::string server = "sip:" + options.job + "@" + options.host + ":" + std::to_string(options.port);
    dialog_ = ComPtr<ISIPDialog>::Adopt(terminal_->Invite(server.c_str(), options.password.c_str(), nullptr));
    return static_cast<bool>(dialog_);
  }
  bool Confirmed() const { return confirmed_.load(); }

  void Prepare(const std::string& addressee, int toSend, int toReceive) {
    addressee_ = addressee;
    left_ = toSend;
    seen_.assign(static_cast<size_t>(toReceive), 0);
    acknowledged_ = delivered_ = doubled_ = 0;
  }
  void SendNext() {
    if (left_.fetch_sub(1) <= 0) return;
    const std::string text = "m " + std::to_string(index_) + " " + std::to_string(next_++);
    dialog_->SendTextTo(addressee_.c_str(), text.c_str());
  }

  int GetUserPassword(const char*, char*) override { return 0; }
  int OnTerminalEvent(ISIPDialog*, int code, void* argument, int) override {
    switch (code) {
      case kEventConfirmed:
        confirmed_ = true;
        break;
      case kEventMessageAck:
        // Only this client's one MESSAGE in flight is ever acknowledged.
        ++acknowledged_;
        SendNext();
        break;
      case kEventMessage: {
        const auto* record = static_cast<const TSIPMessageRecord*>(argument);
        const size_t blank = record->text.rfind(' ');
        const long sequence = blank == std::string::npos ? -1 : std::strtol(record->text.c_str() + blank + 1, nullptr, 10);
        if (sequence < 0 || static_cast<size_t>(sequence) >= seen_.size()) break;
        if (seen_[static_cast<size_t>(sequence)]++ == 0) {
          ++delivered_;
        } else {
          ++doubled_;
        }
        break;
      }
      default:
        break;
    }
    return 1;
  }

  std::atomic<uint64_t> acknowledged_{0}, delivered_{0}, doubled_{0};

 private:
  int index_;
  ComPtr<ISIPTerminal> terminal_;
  ComPtr<ISIPDialog> dialog_;
  std::atomic<bool> confirmed_{false};
  std::string addressee_;
  std::atomic<int> left_{0};
  int next_ = 0;
  std::vector<uint8_t> seen_;  // by sequence; touched on this terminal's loop thread only
};

TRemoteBenchClients::TRemoteBenchClients(Options options) : options_(std::move(options)) {
  for (int i = 0; i < options_.count; ++i) clients_.push_back(std::make_unique<Client>(i, options_));
}

TRemoteBenchClients::~TRemoteBenchClients() = default;

namespace {

bool WaitFor(std::chrono::milliseconds patience, const std::function<bool()>& done,
             const TRemoteBenchClients::Waiting& waiting) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (waiting) {
      waiting();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace

bool TRemoteBenchClients::LogIn(std::chrono::milliseconds patience, const Waiting& waiting) {
  for (auto& client : clients_) {
    if (!client->StartLogin(options_)) return false;
  }
  return WaitFor(patience, [&] {
    for (auto& client : clients_) {
      if (!client->Confirmed()) return false;
    }
    return true;
  }, waiting);
}

TRemoteBenchClients::Result TRemoteBenchClients::Run(int perClient, std::chrono::milliseconds patience,
                                                     const Waiting& waiting) {
  const int count = static_cast<int>(clients_.size());
  for (int i = 0; i < count; ++i) clients_[i]->Prepare(options_.user((i + 1) % count), perClient, perClient);
  const uint64_t expected = static_cast<uint64_t>(perClient) * static_cast<uint64_t>(count);
  auto total = [&](std::atomic<uint64_t> Client::*counter) {
    uint64_t sum = 0;
    for (auto& client : clients_) sum += (*client.*counter).load();
    return sum;
  };
  const auto start = std::chrono::steady_clock::now();
  for (auto& client : clients_) client->SendNext();
  WaitFor(patience, [&] { return total(&Client::delivered_) >= expected; }, waiting);
  const auto end = std::chrono::steady_clock::now();
  Result result;
  result.sent = total(&Client::acknowledged_);
  result.delivered = total(&Client::delivered_);
  result.doubled = total(&Client::doubled_);
  result.lost = expected - result.delivered;
  result.seconds = std::chrono::duration<double>(end - start).count();
  return result;
}

}  // namespace bench
