// The control window against a scripted core window on the virtual clock:
// what the session's progress shows, the one stop message, polling without
// a timer, a core that cannot start, a control message that cannot be
// registered, the thread's floating-point environment left as found, and
// keys offered to a window's PreTranslateMessage before the loop dispatches
// them.
#include <gtest/gtest.h>

#include <fenv.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/accelerators.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/engine_turn.h"

namespace kvprocessing {
namespace {

// A core window that answers the progress polls from a script and closes
// after the script's last answer; with `endless` it keeps answering the
// last value until it is told to stop.
class ScriptedCore : public IWindowHandler {
 public:
  std::vector<LRESULT> answers;
  bool endless = false;
  // Keys this window keeps for itself (its accelerators), and every key
  // that came to PreTranslateMessage or to the procedure.
  std::vector<WPARAM> kept_keys;
  std::vector<WPARAM> offered_keys;
  std::vector<WPARAM> dispatched_keys;
  size_t polls = 0;
  int stops = 0;
  HWND hwnd = nullptr;

  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return 0;
    offered_keys.push_back(msg->wParam);
    return std::find(kept_keys.begin(), kept_keys.end(), msg->wParam) != kept_keys.end();
  }

  LRESULT WindowProc(HWND h, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_KEYDOWN) dispatched_keys.push_back(wparam);
    if (msg != RegisterWindowMessage(kControlMessageName)) return DefWindowProc(h, msg, wparam, lparam);
    if (wparam == 0) {
      ++stops;
      return 0;
    }
    const size_t at = polls++;
    if (at < answers.size()) return answers[at];
    if (!endless && !closing_) {
      closing_ = true;
      PostMessage(h, WM_CLOSE, 0, 0);
    }
    return answers.empty() ? 0 : answers.back();
  }

 private:
  bool closing_ = false;
};

struct Outcome {
  int32_t result = -1;
  std::vector<int32_t> writes;
  bool fp_environment_kept = false;
};

class ControlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterControlWindowClass());
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    kvui::ResetPromptScript();
    seams_.run_task = [this](const char*) {
      core_.hwnd = CreateWindow(nullptr, "core", 0, CRect(0, 0, 1, 1), nullptr, 0, &core_);
      return core_.hwnd;
    };
  }
  void TearDown() override {
    SetControlWindowSeams({});
    kvui::SetClock(nullptr);
    kvui::ResetPromptScript();
  }

  // Runs the control window on a thread of its own (a fresh message
  // queue) while holding the engine turn, as a session's Execute does.
  Outcome Run(std::function<bool()> stop = nullptr, std::function<void()> window_made = nullptr) {
    SetControlWindowSeams(seams_);
    Outcome outcome;
    std::thread worker([&] {
      const int before = fegetexcept();
      TEngineTurn turn(nullptr, nullptr, [&](int32_t p) { outcome.writes.push_back(p); });
      TControlWindowCallbacks callbacks;
      callbacks.stop_requested = stop;
      callbacks.window_made = window_made;
      outcome.result = RunCoreInControlWindow("[JOB]\r\n", "Processing", callbacks);
      outcome.fp_environment_kept = fegetexcept() == before;
      if (IsWindow(core_.hwnd)) DestroyWindow(core_.hwnd);
    });
    worker.join();
    return outcome;
  }
  ScriptedCore core_;
  TControlWindowSeams seams_;
};

TEST_F(ControlWindowTest, ACoreThatReportsTooMuchShowsAt99AndARepeatedValueIsWrittenOnce) {
  core_.answers = {0, 40, 40, 40, 150, 150};
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.result, 0) << "the core ended by itself";
  ASSERT_FALSE(outcome.writes.empty());
  EXPECT_EQ(std::count(outcome.writes.begin(), outcome.writes.end(), 40), 1);
  for (int32_t p : outcome.writes) EXPECT_LE(p, 99);
  EXPECT_EQ(outcome.writes.back(), 99);
  EXPECT_EQ(core_.stops, 0) << "a core that has ended is not told to stop";
  EXPECT_TRUE(outcome.fp_environment_kept);
}

TEST_F(ControlWindowTest, AStopTellsTheCoreOnceAndEndsWithOne) {
  core_.answers = {10};
  core_.endless = true;
  const Outcome outcome = Run([this] { return core_.polls >= 3; });
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(core_.stops, 1);
  EXPECT_TRUE(IsWindow(core_.hwnd) == 0);
}

TEST_F(ControlWindowTest, WithoutATimerTheWindowPollsTheCoreByPostingItsOwnTimerMessages) {
  seams_.set_timer = [](HWND, UINT_PTR, UINT) -> UINT_PTR { return 0; };
  core_.answers = {5, 25, 50, 75};
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.result, 0);
  EXPECT_GE(core_.polls, core_.answers.size());
  EXPECT_EQ(outcome.writes, (std::vector<int32_t>{5, 25, 50, 75}));
}

TEST_F(ControlWindowTest, ACoreThatCannotStartIsShownInAMessageBoxAndTheLoopEndsAtOnce) {
  seams_.run_task = [](const char*) -> HWND { return nullptr; };
  const Outcome outcome = Run();
  EXPECT_EQ(outcome.result, 0) << "the session then finds no result file on commit";
  const auto prompts = kvui::PromptTranscript();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].caption, "Fatal Error");
  EXPECT_EQ(prompts[0].text, "RunProcess failed");
  EXPECT_TRUE(outcome.writes.empty());
}

TEST_F(ControlWindowTest, WithoutTheControlMessageTheCoreIsNeitherPolledNorStoppedAndOnlyAStopEndsTheLoop) {
  seams_.register_message = [](const char*) -> UINT { return 0; };
  core_.answers = {10};
  core_.endless = true;
  // The stop comes with the first message the loop gets.
  const Outcome outcome = Run([] { return true; }, [] { PostMessage(nullptr, WM_NULL, 0, 0); });
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(core_.polls, 0u);
  EXPECT_EQ(core_.stops, 0);
  const auto prompts = kvui::PromptTranscript();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].caption, "Error");
  EXPECT_NE(prompts[0].text.find("Failed to register control message."), std::string::npos);
}

TEST_F(ControlWindowTest, AKeyPostedWhileTheLoopRunsIsOfferedToTheWindowFirstAndAKeptKeyIsNotDispatched) {
  core_.answers = {10, 50};
  static constexpr WPARAM kKept = 0x74, kPassed = 0x2E;  // F5, Delete
  core_.kept_keys = {kKept};
  const Outcome outcome = Run(nullptr, [this] {
    PostMessage(core_.hwnd, WM_KEYDOWN, kKept, 0);
    PostMessage(core_.hwnd, WM_KEYDOWN, kPassed, 0);
  });
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(core_.offered_keys, (std::vector<WPARAM>{kKept, kPassed}));
  EXPECT_EQ(core_.dispatched_keys, (std::vector<WPARAM>{kPassed})) << "a key the window kept goes no further";
}

TEST_F(ControlWindowTest, NoWindowWithoutItsClassAndTheCallerIsToldSo) {
  ASSERT_TRUE(UnregisterControlWindowClass());
  SetControlWindowSeams(seams_);
  bool told = false;
  std::thread worker([&] {
    TControlWindowCallbacks callbacks;
    callbacks.no_window = [&] { told = true; };
    EXPECT_EQ(RunCoreInControlWindow("[JOB]\r\n", "Processing", callbacks), 1);
  });
  worker.join();
  EXPECT_TRUE(told);
  EXPECT_EQ(core_.hwnd, nullptr) << "the core is not started";
}

}  // namespace
}  // namespace kvprocessing
