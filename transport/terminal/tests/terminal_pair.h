#pragma once
// Two terminals on loopback, a server and a client, driven pass by pass on
// a virtual clock: the pool threads carry real datagrams, every timer waits
// for the test to move the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/clock.h"
#include "transport/terminal/method_body.h"
#include "transport/terminal/sip_terminal.h"

namespace TSIP::testing {

struct Event {
  ISIPDialog* dialog = nullptr;
  int code = 0;
  std::string text;  // log text, notify body or chat text
  int extra = 0;
  intptr_t number = 0;  // serial number of an acknowledgement
  std::vector<std::pair<std::string, int>> users;
  std::string sender, recipient;
  std::string relayId;  // of a chat message
  int ticket = 0;       // of a chat message, for a later answer
};

class RecordingNotify : public ISIPTerminalNotify {
 public:
  int GetUserPassword(const char* user, char* password) override {
    auto it = passwords.find(user);
    if (it == passwords.end()) return 0;
    std::strncpy(password, it->second.c_str(), 127);
    return 1;
  }
  int OnTerminalEvent(ISIPDialog* dialog, int code, void* argument, int extra) override {
    Event e;
    e.dialog = dialog;
    e.code = code;
    e.extra = extra;
    if (code == kEventLog || code == kEventNotify) e.text = static_cast<const char*>(argument);
    if (code == kEventMessage) {
      auto* record = static_cast<TSIPMessageRecord*>(argument);
      e.text = record->text;
      e.sender = record->sender;
      e.recipient = record->recipient;
      e.relayId = record->relayId;
      e.ticket = record->ticket;
      if (auto answer = answers.find(record->recipient); answer != answers.end()) record->refusal = answer->second;
    }
    if (code == kEventMessageAck || code == kEventMessageRefused) e.number = reinterpret_cast<intptr_t>(argument);
    if (code == kEventUserList) e.users = static_cast<TSIPUserList*>(argument)->users;
    std::lock_guard lock(mutex);
    events.push_back(e);
    return 1;
  }
  int Count(int code) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& e : events) n += e.code == code;
    return n;
  }
  const Event* Last(int code) {
    std::lock_guard lock(mutex);
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->code == code) return &*it;
    }
    return nullptr;
  }

  std::map<std::string, std::string> passwords;
  // The refusal the listener gives chat to a recipient (none when not
  // listed), kChatAnswerLater among them.
  std::map<std::string, int> answers;
  std::mutex mutex;
  std::vector<Event> events;
};

class TerminalPair : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<kvui::VirtualClock>(1000000, false);
    kvui::SetClock(clock_);
    serverNotify_.passwords["alice"] = "secret";
    server_ = Make("sip:job@127.0.0.1:0", 0, &serverDrop_, &serverSent_, &keepServerSent_);
    ASSERT_TRUE(server_);
    server_->SetNotify(&serverNotify_);
    client_ = Make("sip:alice@127.0.0.1:0", kModeClient, &clientDrop_, &clientSent_);
    ASSERT_TRUE(client_);
    client_->SetNotify(&clientNotify_);
  }
  void TearDown() override {
    if (dialog_) dialog_->Release();
    if (client_) client_->Release();
    if (server_) server_->Release();
    kvui::SetClock(nullptr);
  }

  // The datagram filters drop the next datagram whose text holds `what`;
  // with `sent`, every datagram printed is kept there as it left (while
  // `keeping`, when given, holds).
  ISIPTerminal* Make(const std::string& uri, uint32_t mode, std::string* drop,
                     std::vector<std::string>* sent = nullptr, const std::atomic<bool>* keeping = nullptr) {
    TSIPTerminalCreation c;
    c.localUri = uri;
    c.mode = mode;
    c.bindAddress = "127.0.0.1";
    c.loopThread = false;
    c.sendFilter = [this, drop, sent, keeping](const char* text, size_t length) {
      if (sent != nullptr && (keeping == nullptr || keeping->load())) {
        std::lock_guard lock(sentMutex_);
        sent->emplace_back(text, length);
      }
      if (drop->empty() || std::string(text, length).find(*drop) == std::string::npos) return true;
      drop->clear();
      return false;
    };
    return CreateSIPTerminal(c);
  }

  std::string ServerUri() { return "sip:job@127.0.0.1:" + std::to_string(server_->LocalPort()); }

  // Runs passes of both terminals until the condition holds; real time
  // bounds it only so a broken exchange fails instead of hanging.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      server_->RunLoopPass();
      client_->RunLoopPass();
      std::this_thread::yield();
    }
    return true;
  }
  // Passes enough for datagrams in flight to arrive and be answered.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
      while (std::chrono::steady_clock::now() < until) {
        server_->RunLoopPass();
        client_->RunLoopPass();
        std::this_thread::yield();
      }
    }
  }
  void Advance(uint64_t ms) {
    kvui::AdvanceClock(ms);
    if (server_) server_->RunLoopPass();
    if (client_) client_->RunLoopPass();
  }
  bool Login(const char* password = "secret") {
    dialog_ = client_->Invite(ServerUri().c_str(), password, nullptr);
    return PumpUntil([&] { return clientNotify_.Count(kEventConfirmed) > 0 && serverNotify_.Count(kEventConfirmed) > 0; });
  }
  ISIPDialog* ServerDialog() { return serverNotify_.Last(kEventConfirmed)->dialog; }

  std::shared_ptr<kvui::VirtualClock> clock_;
  RecordingNotify serverNotify_, clientNotify_;
  std::string serverDrop_, clientDrop_;
  std::mutex sentMutex_;
  std::vector<std::string> clientSent_;  // under sentMutex_
  std::vector<std::string> serverSent_;  // under sentMutex_, while a test keeps them
  std::atomic<bool> keepServerSent_{false};
  ISIPTerminal* server_ = nullptr;
  ISIPTerminal* client_ = nullptr;
  ISIPDialog* dialog_ = nullptr;
};

}  // namespace TSIP::testing
