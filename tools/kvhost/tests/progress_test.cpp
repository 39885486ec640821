// The progress display's rules, on a string stream in place of standard
// error.
#include "tools/kvhost/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using kvhost::ProgressDisplay;

TEST(ProgressTest, APlainLineAtEachTenthAndAtEachNewStatus) {
  std::ostringstream err;
  {
    ProgressDisplay display(err, ProgressDisplay::Mode::kPlain);
    for (int percent = 0; percent <= 45; ++percent) display.Update(percent, "Reading a.kvp");
    display.Update(45, "Reading a.kvp");
    display.Update(47, "Binding objects");  // a new status text shows at once
    display.Update(48, "Binding objects");
    display.Update(73, "Binding objects");  // a jump shows once
    display.Update(100, "Binding objects");
    display.Done();
    display.Update(0, "Saving b.kvp");  // after Done the next work starts afresh
  }
  EXPECT_EQ(err.str(),
            "kvhost: Reading a.kvp: 0%\n"
            "kvhost: Reading a.kvp: 10%\n"
            "kvhost: Reading a.kvp: 20%\n"
            "kvhost: Reading a.kvp: 30%\n"
            "kvhost: Reading a.kvp: 40%\n"
            "kvhost: Binding objects: 47%\n"
            "kvhost: Binding objects: 73%\n"
            "kvhost: Binding objects: 100%\n"
            "kvhost: Saving b.kvp: 0%\n");
}

TEST(ProgressTest, OnATerminalOneLineIsRedrawnAtEachPerCentAndClearedAtTheEnd) {
  std::ostringstream err;
  ProgressDisplay display(err, ProgressDisplay::Mode::kTerminal);
  display.Update(0, "Loading a.kvp");
  display.Update(0, "Loading a.kvp");  // within the second: nothing new
  display.Update(50, "Loading a.kvp");
  display.Done();
  EXPECT_EQ(err.str(),
            "\rLoading a.kvp [                    ] 0% 0s\x1b[K"
            "\rLoading a.kvp [##########          ] 50% 0s\x1b[K"
            "\r\x1b[K");
  EXPECT_EQ(err.str().find('\n'), std::string::npos);
}

TEST(ProgressTest, QuietShowsNothing) {
  std::ostringstream err;
  ProgressDisplay display(err, ProgressDisplay::Mode::kQuiet);
  display.Update(50, "Loading a.kvp");
  display.Done();
  EXPECT_EQ(err.str(), "");
}

}  // namespace

namespace {

TEST(ProgressTest, AReadersMessagesAreWarnedOnceEachAndAtMostAScreenful) {
  std::ostringstream err;
  {
    ProgressDisplay display(err, ProgressDisplay::Mode::kQuiet);
    kvhost::JobFileProgress progress(display, "Loading a.kvp", "a.kvp", err);
    for (int i = 0; i < 3; ++i) progress.AddMessageLog(2, "Unknown property 7 of Point skipped");
    for (int i = 0; i < 30; ++i) progress.AddMessageLog(2, "No object \"P" + std::to_string(i) + "\" to refer to");
  }
  const std::string text = err.str();
  EXPECT_EQ(text.rfind("kvhost: warning: a.kvp: Unknown property 7 of Point skipped\n", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21) << text;
  EXPECT_TRUE(text.ends_with("kvhost: warning: a.kvp: 11 more messages left out\n")) << text;
}

}  // namespace
