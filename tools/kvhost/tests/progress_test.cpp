// The progress display's rules, on a string stream in place of standard
// error.
#include "tools/kvhost/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/letter_columns.h"
#include "platform/text/utf8_letters.h"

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

size_t FortyColumns() { return 40; }
size_t TwelveColumns() { return 12; }

// Each drawn line (what lies between two carriage returns, without the
// erase sequence) of a terminal whose width the display is told.
std::vector<std::string> DrawnLines(const std::string& shown) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = shown.find('\r', at)) != std::string::npos;) {
    const size_t end = shown.find('\r', at + 1);
    std::string line = shown.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (const size_t erase = line.find("\x1b[K"); erase != std::string::npos) line.erase(erase);
    if (!line.empty()) lines.push_back(line);
    at = at + 1;
  }
  return lines;
}

TEST(ProgressTest, OnANarrowTerminalTheLineFitsAndItsStatusIsCutBetweenLetters) {
  const std::string statuses[] = {"Loading Οριόσημο_Β/Οριόσημο_Β/Οριόσημο_Β/job.kvp",
                                  "Saving 测量点北京站/测量点北京站/测量点北京站.kvp",
                                  "Adding Größe_Süd/Größe_Süd/Größe_Süd/x.xml to the job"};
  for (const std::string& status : statuses) {
    std::ostringstream err;
    {
      ProgressDisplay display(err, ProgressDisplay::Mode::kTerminal, FortyColumns);
      display.Update(0, status);
      display.Update(45, status);
      display.Update(100, status);
    }
    const std::vector<std::string> lines = DrawnLines(err.str());
    ASSERT_EQ(lines.size(), 3u) << err.str();
    EXPECT_EQ(lines[0].rfind(status.substr(0, status.find(' ') + 1), 0), 0u) << lines[0];
    EXPECT_TRUE(lines[2].ends_with("#] 100% 0s")) << lines[2];
    for (const std::string& line : lines) {
      EXPECT_LE(kv::text::TextColumns(line), 39u) << line;
      EXPECT_TRUE(kv::text::IsValidUtf8(line)) << line;
      EXPECT_NE(line.find("... ["), std::string::npos) << line;
    }
  }
  // Narrower than the numbers: what fits of them.
  std::ostringstream err;
  {
    ProgressDisplay display(err, ProgressDisplay::Mode::kTerminal, TwelveColumns);
    display.Update(45, statuses[0]);
  }
  EXPECT_EQ(DrawnLines(err.str()), std::vector<std::string>{" [] 45% 0s"});
}

// A save's last steps say what they wait for: in a plain line after the per
// cent, a line of its own where the step changes; on a terminal in the
// bar's place, the line still fitting its terminal. The step gives way to
// the end of the work.
TEST(ProgressTest, ASavesStepsSayWhatTheyWaitFor) {
  std::ostringstream plain;
  {
    ProgressDisplay display(plain, ProgressDisplay::Mode::kPlain);
    display.Update(0, "Saving Σημεία.kvp");
    display.Update(50, "Saving Σημεία.kvp");
    display.Update(50, "Saving Σημεία.kvp", "writing");
    display.Update(55, "Saving Σημεία.kvp", "writing");  // within the tenth
    display.Update(72, "Saving Σημεία.kvp", "writing");
    display.Update(95, "Saving Σημεία.kvp", "waiting for the disk");
    display.Update(95, "Saving Σημεία.kvp", "waiting for the disk");
    display.Update(100, "Saving Σημεία.kvp");
  }
  EXPECT_EQ(plain.str(),
            "kvhost: Saving Σημεία.kvp: 0%\n"
            "kvhost: Saving Σημεία.kvp: 50%\n"
            "kvhost: Saving Σημεία.kvp: 50% writing\n"
            "kvhost: Saving Σημεία.kvp: 72% writing\n"
            "kvhost: Saving Σημεία.kvp: 95% waiting for the disk\n"
            "kvhost: Saving Σημεία.kvp: 100%\n");
  std::ostringstream terminal;
  {
    ProgressDisplay display(terminal, ProgressDisplay::Mode::kTerminal, FortyColumns);
    display.Update(95, "Saving 测量点北京站/测量点北京站.kvp", "waiting for the disk");
  }
  // Drawn at once, and again each second the display stands (a slow
  // machine): each time with its step in the bar's place, which it takes
  // whole on a terminal of any width and cut to the bar on a narrow one.
  std::vector<std::string> lines = DrawnLines(terminal.str());
  ASSERT_FALSE(lines.empty()) << terminal.str();
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"( \[waiting f\.\.\.\] 95% \d+s$)"))) << line;
    EXPECT_LE(kv::text::TextColumns(line), 39u) << line;
  }
  std::ostringstream wide;
  {
    ProgressDisplay display(wide, ProgressDisplay::Mode::kTerminal);
    display.Update(62, "Saving a.kvp", "writing");
  }
  lines = DrawnLines(wide.str());
  ASSERT_FALSE(lines.empty()) << wide.str();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Saving a\.kvp \[writing {13}\] 62% \d+s)"))) << lines[0];
}

// A line said among the progress (what a session's line waits for) goes on
// a line of its own: on a terminal the progress line gives way and comes
// back below it.
TEST(ProgressTest, ALineSaidAmongTheProgressIsWhole) {
  std::ostringstream terminal;
  {
    ProgressDisplay display(terminal, ProgressDisplay::Mode::kTerminal);
    display.Update(95, "Saving a.kvp", "waiting for the disk");
    display.Say("kvhost: session: -:2: save: waiting for the disk to write \"/j/a.kvp\"");
    display.Done();
  }
  // The progress line, cleared for the line said whole, then drawn again
  // below it (the redrawer may add a line a second, on a slow machine).
  const std::string shown = terminal.str();
  const std::string said = "\r\x1b[Kkvhost: session: -:2: save: waiting for the disk to write \"/j/a.kvp\"\n";
  const std::string progress = "\rSaving a.kvp [waiting for the disk] 95% ";
  const size_t line = shown.find(said);
  ASSERT_NE(line, std::string::npos) << shown;
  EXPECT_EQ(shown.rfind(progress, 0), 0u) << shown;
  EXPECT_EQ(shown.find(progress, line), line + said.size()) << shown;
  EXPECT_TRUE(shown.ends_with("s\x1b[K\r\x1b[K")) << shown;
  std::ostringstream quiet;
  ProgressDisplay display(quiet, ProgressDisplay::Mode::kQuiet);
  display.Say("kvhost: session: -:2: save: waiting for the disk to write \"/j/a.kvp\"");
  EXPECT_EQ(quiet.str(), "");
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
