#include <gtest/gtest.h>

#include <thread>

#include "platform/objcore/resources.h"

namespace {

LCID LocaleOfNewThread() {
  LCID seen = 0;
  std::thread([&] { seen = GetThreadLocale(); }).join();
  return seen;
}

TEST(ThreadLocale, EachThreadKeepsItsOwn) {
  EXPECT_EQ(LocaleOfNewThread(), LANG_EN_US);

  LCID on_worker = 0;
  std::thread([&] {
    SetThreadLocale(LANG_DE_DE);
    on_worker = GetThreadLocale();
  }).join();
  EXPECT_EQ(on_worker, LANG_DE_DE);
  EXPECT_EQ(LocaleOfNewThread(), LANG_EN_US);
}

TEST(ThreadLocale, NewThreadsStartWithTheProcessDefault) {
  SetDefaultThreadLocale(LANG_DE_DE);
  EXPECT_EQ(LocaleOfNewThread(), LANG_DE_DE);
  SetDefaultThreadLocale(LANG_EN_US);
  EXPECT_EQ(LocaleOfNewThread(), LANG_EN_US);
}

}  // namespace
