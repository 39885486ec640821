// Many threads asking for the same texts at once share one parse.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gnssraw/rinex_store.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::Sample;

TEST(SharedStores, ThreadsAskingAtOnceGetOneStore) {
  const RinexSource source{Sample("30400920.05o"), {Sample("30400920.05n")}};
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const StoreOutcome>> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] { outcomes[k] = SharedRinexStore(source); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(outcomes[0] && outcomes[0]->store);
  for (const auto& o : outcomes) EXPECT_EQ(o.get(), outcomes[0].get());
  EXPECT_EQ(outcomes[0]->store->epochs.size(), 120u);
  EXPECT_EQ(SharedRinexStore(source).get(), outcomes[0].get());
}

TEST(SharedStores, ADifferentTextOrNameIsADifferentStore) {
  RinexSource source{Sample("30400920.05o"), {}};
  const auto first = SharedRinexStore(source);
  source.observation.text.back() = ' ';
  const auto changed = SharedRinexStore(source);
  source = {Sample("30400920.05o"), {}};
  source.observation.name = "renamed.05o";
  const auto renamed = SharedRinexStore(source);
  EXPECT_NE(first.get(), changed.get());
  EXPECT_NE(first.get(), renamed.get());
  EXPECT_EQ(renamed->store->observationName, "renamed.05o");
}

TEST(SharedStores, ARefusedSourceIsSharedWithItsRefusal) {
  const RinexSource source{{"bad.obs", "not rinex\n"}, {}};
  const auto a = SharedRinexStore(source);
  const auto b = SharedRinexStore(source);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_FALSE(a->store);
  EXPECT_FALSE(a->refusal.empty());
}

}  // namespace
}  // namespace kv::gnssraw
