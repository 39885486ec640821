/*
 * Checks the separators read from a named locale and the user's separators, which are fixed at
 * their first read. SetUserNumberSeparatorsForTesting works only before that read, so its success
 * is tested in a separate process and its refusal in this one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "framework/numbers/number_locale.h"

namespace {

TEST(NumberLocale, CLocaleGivesDotAndEmptyGroupingBecomesDot) {
  const NumberSeparators c = ReadLocaleNumberSeparators("C");
  EXPECT_EQ(c.decimal, ".");
  EXPECT_EQ(c.thousand, ".");  // C has no grouping separator
}

TEST(NumberLocale, UnknownLocaleFallsBackToDot) {
  const NumberSeparators none = ReadLocaleNumberSeparators("xx_NOWHERE.UTF-8");
  EXPECT_EQ(none.decimal, ".");
  EXPECT_EQ(none.thousand, ".");
}

TEST(NumberLocale, DegreeSignIsUtf8) { EXPECT_EQ(GetDegreeSign(), "\xC2\xB0"); }

// The seam only works before the first read, so this runs in a fresh copy
// of the test program.
TEST(NumberLocaleDeathTest, SeamSetBeforeFirstReadIsWhatEveryThreadSees) {
  // This style starts the test program again for the death test; a plain fork would inherit
  // separators that earlier tests had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each exit code from 2 to 6 marks the step that failed.
  EXPECT_EXIT(
      {
        if (!SetUserNumberSeparatorsForTesting(",", "\xE2\x80\xAF")) std::exit(2);
        std::vector<const YString*> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &GetDecimalSeparator(); });
        for (auto& t : threads) t.join();
        for (const YString* s : seen)
          if (s != &GetDecimalSeparator() || *s != ",") std::exit(3);
        if (GetThousandSeparator() != "\xE2\x80\xAF") std::exit(4);
        if (SetUserNumberSeparatorsForTesting(".", ".")) std::exit(5);
        std::exit(GetDecimalSeparator() == "," ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NumberLocale, SeamAfterFirstReadChangesNothing) {
  // A copy, since a reference would later be compared with itself. Taking it also makes sure the
  // first read has happened.
  const YString before = GetDecimalSeparator();
  EXPECT_FALSE(SetUserNumberSeparatorsForTesting("#", "#"));
  EXPECT_EQ(GetDecimalSeparator(), before);
  EXPECT_FALSE(before.empty());
}

}  // namespace
