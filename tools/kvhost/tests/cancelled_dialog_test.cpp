// A criteria dialog cancelled through the answers file: its command ends
// well, yet nothing came of the run, which kvhost tells by exit code 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

using kvhost_test::kSampleSurvey;

// The job modules and the selection commands registered, and the sample
// survey imported as survey.kvp.
void ImportTheSample(const Scratch& scratch) {
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("select"));
  ASSERT_EQ(scratch.Run("--quiet import --filter Korvel.ExchangeXMLImport '" + kSampleSurvey + "' --save survey.kvp").exit_code,
            0);
}

TEST(KvhostCancelledDialog, ACancelledDialogEndsTheRunWithNothing) {
  Scratch scratch;
  ASSERT_NO_FATAL_FAILURE(ImportTheSample(scratch));
  scratch.WriteFile("cancel.txt", "Select Points -> Cancel\n");
  scratch.WriteFile("press-cancel.txt", "Select Points -> Layer=Control\nSelect Points -> press cancel\n");
  scratch.WriteFile("unfit.txt", "Select Points -> No such field=1\n");
  scratch.WriteFile("ok.txt", "Select Points -> Layer=Control\nSelect Points -> OK\n");
  scratch.WriteFile("none.txt", "# no answer at all\n");
  struct Case {
    std::string command;
    std::string answers;
    int exit_code;
    std::string says;
  };
  const std::string select = "select --job survey.kvp --command Korvel.SelectPoints.1";
  const std::string run = "run --job survey.kvp --command Korvel.SelectPoints.1";
  const Case cases[] = {
      {select, "cancel.txt", 1, "kvhost: the dialog \"Select Points\" was cancelled: nothing came of the run\n"},
      {select, "press-cancel.txt", 1, "was cancelled"},
      {select, "unfit.txt", 1, "was cancelled"},
      {run, "cancel.txt", 1, "was cancelled"},
      // A dialog has no text besides its caption, which names it.
      {select, "none.txt", 1,
       "kvhost: warning: unanswered Dialog \"Select Points\"\nkvhost: the dialog \"Select Points\" was cancelled"},
      {select, "ok.txt", 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome o = scratch.Run("--quiet " + c.command + " --answers " + c.answers);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.command << " " << c.answers << "\n" << o.err;
    EXPECT_TRUE(c.says.empty() ? !Has(o.err, "cancelled") : Has(o.err, c.says))
        << c.command << " " << c.answers << "\n" << o.err;
  }
}

// The answers file as an editor may save it (a byte order mark first, CR
// LF line ends) answers its first prompt like any other; an answer no
// prompt asked for is a warning of the run, exit code 3, however well the
// rest went.
TEST(KvhostCancelledDialog, EveryAnswerIsReadAndOneNoPromptAskedForIsAWarningOfTheRun) {
  Scratch scratch;
  ASSERT_NO_FATAL_FAILURE(ImportTheSample(scratch));
  const std::string topo = "Select Points -> Layer=Topo\nSelect Points -> OK\n";
  scratch.WriteFile("marked.txt", "\xEF\xBB\xBF" + topo);
  scratch.WriteFile("marked-crlf.txt", "\xEF\xBB\xBFSelect Points -> Layer=Topo\r\nSelect Points -> OK\r\n");
  scratch.WriteFile("unused.txt", topo + "Warning -> OK\n[4711] -> Cancel\n");
  // The sample's layer "Topo" holds these four points.
  const std::string selected = "# Korvel.SelectPoints.1 on survey.kvp\nPoint\tT1\nPoint\tT2\nPoint\tT3\nPoint\tTP1\n";
  const struct {
    std::string answers;
    int exit_code;
    std::string err;
  } cases[] = {
      {"marked.txt", 0, ""},
      {"marked-crlf.txt", 0, ""},
      {"unused.txt", 3,
       "kvhost: warning: unused.txt: no prompt asked for the answer 'Warning -> OK'\n"
       "kvhost: warning: unused.txt: no prompt asked for the answer '[4711] -> Cancel'\n"},
  };
  for (const auto& c : cases) {
    // Options of its own: a dialog's fields stored by an earlier case would
    // fill in what an answer left unread.
    const Outcome o = scratch.Run("--quiet --options " + c.answers + ".reg select --job survey.kvp --command "
                                  "Korvel.SelectPoints.1 --answers " + c.answers);
    EXPECT_EQ(o.exit_code, c.exit_code) << c.answers << "\n" << o.err;
    EXPECT_EQ(o.out, selected) << c.answers;
    EXPECT_EQ(o.err, c.err) << c.answers;
  }
}

// A command the host would not offer on what was chosen does not run:
// nothing came of it, and kvhost says why.
TEST(KvhostCancelledDialog, ACommandThatDoesNotApplyToTheChoiceSaysSoAndExitsOne) {
  Scratch scratch;
  ASSERT_NO_FATAL_FAILURE(ImportTheSample(scratch));
  // Show Related Objects' set-ups apply to observations, not to a layer.
  const std::string args = " --job survey.kvp --command Korvel.ShowRelatedObjects.1:3 --select Layer:Topo";
  for (const char* command : {"run", "select"}) {
    const Outcome o = scratch.Run(std::string("--quiet ") + command + args);
    EXPECT_EQ(o.exit_code, 1) << command << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: Korvel.ShowRelatedObjects.1:3: the command does not apply to what was chosen: "
                           "nothing came of the run\n"))
        << command << "\n" << o.err;
  }
}

}  // namespace

namespace {

// Select Points keeps every field from its last run (the options store): a
// field the answers leave out narrows the selection as it was left then,
// which nobody sees without the dialog on a screen. The fields so kept
// that narrow it are named in one line; the exit code is the run's own.
TEST(KvhostCancelledDialog, AFieldTheAnswersLeaveOutIsNamedWithTheValueItKeeps) {
  Scratch scratch;
  ASSERT_NO_FATAL_FAILURE(ImportTheSample(scratch));
  const std::string select = "--quiet --options kept.reg select --job survey.kvp --command Korvel.SelectPoints.1 "
                             "--answers ";
  const std::string topo = "# Korvel.SelectPoints.1 on survey.kvp\nPoint\tT1\nPoint\tT2\nPoint\tT3\nPoint\tTP1\n";
  const std::string keeps = "kvhost: Select Points: the answers leave out fields that keep their values of an "
                            "earlier run: ";
  // Neither run's criteria match a point of the sample, which each says,
  // naming them, answered and kept alike.
  const auto nothing = [](const std::string& criteria) {
    return "kvhost: Select Points: nothing matches the criteria (" + criteria + "): the selection is as it was\n";
  };
  for (const std::string code : {"BM,CP", "Grenzstein_Ä*", "Οριόσημο_*", "测量*"}) {
    std::filesystem::remove(scratch.Path("kept.reg"));
    scratch.WriteFile("first.txt", "Select Points -> Layer=Control\nSelect Points -> Code=" + code +
                                       "\nSelect Points -> Note=Größe Ω 测量\nSelect Points -> OK\n");
    const Outcome first = scratch.Run(select + "first.txt");
    EXPECT_EQ(first.err, nothing("Note=Größe Ω 测量; Code=" + code + "; Layer=Control"))
        << code << ": nothing was kept from an earlier run";

    scratch.WriteFile("second.txt", "Select Points -> Layer=Topo\nSelect Points -> Note=*\nSelect Points -> OK\n");
    const Outcome second = scratch.Run(select + "second.txt");
    EXPECT_EQ(second.exit_code, first.exit_code) << second.err;
    EXPECT_EQ(second.err, keeps + "Code=" + code + "\n" + nothing("Code=" + code + "; Layer=Topo")) << code;
  }
  // Every field given, or put back to its default, keeps nothing.
  scratch.WriteFile("given.txt", "Select Points -> Layer=Topo\nSelect Points -> Code=*\nSelect Points -> Note=*\n"
                                 "Select Points -> OK\n");
  scratch.WriteFile("default.txt", "Select Points -> press Set default\nSelect Points -> Layer=Topo\n"
                                   "Select Points -> OK\n");
  for (const char* answers : {"given.txt", "default.txt"}) {
    // The loop's last run left a code kept; Set default meets a code and
    // a note kept again.
    if (std::string(answers) == "default.txt")
      EXPECT_EQ(scratch.Run(select + "first.txt").err, nothing("Note=Größe Ω 测量; Code=测量*; Layer=Control"));
    const Outcome o = scratch.Run(select + answers);
    EXPECT_EQ(o.exit_code, 0) << answers << "\n" << o.err;
    EXPECT_EQ(o.err, "") << answers;
    EXPECT_EQ(o.out, topo) << answers;
  }
}

}  // namespace
