// The masks of the selection dialogs take letters, not bytes, in every
// script: "?" is one letter, "*" any letters, whatever number of bytes
// each letter takes in UTF-8; a mask that counts case counts it in every
// script, and one that does not ignores it in every script alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;

class KvhostLetterMasks : public ::testing::Test {
 protected:
  // A job whose points, layers, codes and notes are written in German,
  // Greek and Chinese beside ASCII ones of the same length in letters.
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("select"));
    const Outcome made = scratch_->Run(
        "--quiet project new letters.kvp --layer Grenze --layer " + Quote("Σημεία") + " --layer " + Quote("控制点") +
        " --point " + Quote("Zaun_Ecke_ö,Grenze,Zaun") + " --point Zaun_Ecke_1,Grenze --point " +
        Quote("测量点,控制点,测量") + " --point " + Quote("测量点位,控制点") + " --point " +
        Quote("Βάση_0759,Σημεία,Βάση") + " --point ABCD_0759 --point " + Quote("Grenzstein_Ä1,Grenze") +
        " --point " + Quote("Οριόσημο_Β2,Σημεία"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // A note and a source each (a run of `project set` writes its values
    // into every object it chooses).
    for (const std::string& set : {"--select " + Quote("Point:Grenzstein_Ä1") + " --value " + Quote("note=Süd") +
                                       " --value " + Quote("Source=örtlich.05o"),
                                   "--select " + Quote("Point:Βάση_0759") + " --value " + Quote("note=Νότος") +
                                       " --value " + Quote("Source=ρόβερ_α.05o")}) {
      const Outcome noted = scratch_->Run("--quiet project set letters.kvp letters.kvp --force " + set);
      ASSERT_EQ(noted.exit_code, 0) << noted.err;
    }
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // The names Select Points chooses with `answer` (clearing the selection
  // first), in the order kvhost prints them.
  static std::vector<std::string> Selected(const std::string& answer) {
    static int run = 0;
    const std::string answers = "answers-" + std::to_string(++run) + ".txt";
    scratch_->WriteFile(answers, "Select Points -> " + answer +
                                     "\nSelect Points -> Clear current selection=true\nSelect Points -> OK\n");
    // Options of its own: the dialog remembers its fields between runs.
    const Outcome o = scratch_->Run("--quiet --options " + answers + ".reg select --job letters.kvp --command "
                                    "Korvel.SelectPoints.1 --answers " + answers);
    EXPECT_EQ(o.exit_code, 0) << answer << "\n" << o.err;
    EXPECT_EQ(o.err, "") << answer;
    std::vector<std::string> names;
    for (const std::string& line : kvhost_test::LinesOf(o.out))
      if (line.rfind("Point\t", 0) == 0) names.push_back(line.substr(6));
    return names;
  }

  static std::unique_ptr<Scratch> scratch_;
};

std::unique_ptr<Scratch> KvhostLetterMasks::scratch_;

// Each run answers a list of masks (any of them chooses a point), so that
// one run tries the three scripts; the lists that must choose nothing hold
// masks that choose a point when "?" is taken for a byte.
TEST_F(KvhostLetterMasks, AQuestionMarkIsOneLetterAndAStarAnyLettersInEveryScript) {
  const struct {
    std::string answer;
    std::vector<std::string> chosen;
  } cases[] = {
      {"Name=Zaun_Ecke_?,Grenzstein_?1,测量?,????_0759",
       {"Zaun_Ecke_ö", "Zaun_Ecke_1", "测量点", "Βάση_0759", "ABCD_0759", "Grenzstein_Ä1"}},
      {"Name=Zaun_Ecke_??,Grenzstein_??1,测量???,????????_0759,Οριόσημο_??2,*??量点", {}},
      {"Name=*_??,测量??", {"测量点位", "Grenzstein_Ä1", "Οριόσημο_Β2"}},
      {"Layer=Σ?μεία,控制?", {"测量点", "测量点位", "Βάση_0759", "Οριόσημο_Β2"}},
      {"Code=Β???,测?", {"测量点", "Βάση_0759"}},
      {"Note=S?d,Ν?τος", {"Βάση_0759", "Grenzstein_Ä1"}},
      // The source ignores case, by the simple case mapping of every script.
      {"Source=ΡΌΒΕΡ_?.05O,Ö*", {"Βάση_0759", "Grenzstein_Ä1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Selected(c.answer), c.chosen) << c.answer;
}

TEST_F(KvhostLetterMasks, NamesAndLayersCountCaseInEveryScript) {
  EXPECT_EQ(Selected("Name=zaun_ecke_?,ZAUN_ECKE_Ö,βάση_????,Βάση_????"), std::vector<std::string>{"Βάση_0759"});
  EXPECT_EQ(Selected("Layer=σημεία,grenze,控制点"), (std::vector<std::string>{"测量点", "测量点位"}));
  EXPECT_EQ(Selected("Note=s?d,ν?τος,S?D"), std::vector<std::string>{});
}

}  // namespace
