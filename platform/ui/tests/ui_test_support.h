// What the tests of the window library share: a virtual clock per test and
// a window handler that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"

namespace kvui::testing {

// Gives each test a fresh virtual clock, starting from the same value, and clears the prompt
// script. TearDown removes the clock so that later tests without this fixture do not inherit it. A
// fixture derived from this one has to call both base methods when it overrides them.
class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<VirtualClock>(1000);
    SetClock(clock_);
    ResetPromptScript();
  }
  void TearDown() override { SetClock(nullptr); }

  std::shared_ptr<VirtualClock> clock_;
};

struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// Records every message; a reaction per message id may answer or act.
class RecordingHandler : public IWindowHandler {
 public:
  using Reaction = std::function<LRESULT(HWND, WPARAM, LPARAM)>;

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    // The reaction is copied under the lock but called after it is released. Reactions send
    // messages and destroy windows, which can bring the same handler back in here, and the mutex
    // is not recursive.
    Reaction reaction;
    {
      std::lock_guard lock(mu_);
      received_.push_back({hwnd, msg, wparam, lparam});
      auto it = reactions_.find(msg);
      if (it != reactions_.end()) reaction = it->second;
    }
    if (reaction) return reaction(hwnd, wparam, lparam);
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }

  // A second call for the same message replaces the first reaction. The lock is needed because the
  // window may live on another thread.
  void On(UINT msg, Reaction reaction) {
    std::lock_guard lock(mu_);
    reactions_[msg] = std::move(reaction);
  }
  std::vector<Received> All() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  std::vector<UINT> Messages() const {
    std::lock_guard lock(mu_);
    std::vector<UINT> ids;
    for (const auto& r : received_) ids.push_back(r.msg);
    return ids;
  }
  std::vector<WPARAM> WParamsOf(UINT msg) const {
    std::lock_guard lock(mu_);
    std::vector<WPARAM> values;
    for (const auto& r : received_) {
      if (r.msg == msg) values.push_back(r.wparam);
    }
    return values;
  }

 private:
  mutable std::mutex mu_;
  // In order of arrival. A message is added before its reaction runs, so nested messages follow
  // the one that caused them.
  std::vector<Received> received_;
  std::map<UINT, Reaction> reactions_;
};

// The window belongs to the calling thread, and the handler must outlive it. Returns null if
// creation is refused.
inline HWND MakeWindow(RecordingHandler* handler, const char* title = "w", HWND parent = nullptr,
                       int32_t id = 0) {
  return CreateWindow("TestClass", title, WS_CHILD, CRect(0, 0, 10, 10), parent, id, handler);
}

}  // namespace kvui::testing
