// The epochs of up to two occupations stay in memory between pairs, so that
// a base shared by consecutive observations is read once; readers fall back
// to reading single epochs when the cache has no room.
#include <gtest/gtest.h>

#include "framework/propobj/property_access.h"
#include "processing/results/dops/epoch_pair.h"
#include "processing/results/dops/tests/imported_occupations.h"

namespace {

using kvresults::testing::Epochs;
using kvresults::testing::ImportedOccupationTest;
using kvresults::testing::RinexText;

// The occupation's observation interval in milliseconds, an unsigned 32-bit property that the
// tests below overwrite after the import.
constexpr int32_t kOccupationInterval = 79;

struct EpochCacheTest : ImportedOccupationTest {
  // Imports `count` epochs one second apart, the first at `first_ms`. The name becomes the file
  // name, so each occupation of a test needs its own.
  ComPtr<IPropertyObject> Occupation(const std::string& name, int count, int64_t first_ms = 0) {
    return ImportText(name + ".05o", RinexText(1000, Epochs(first_ms, 1000, count)));
  }
  // What the DOP computation does around one pair: the keep flags go on
  // after the walk, before the pair's readers are released.
  size_t PairCount(TEpochCache& cache, IPropertyObject* a, IPropertyObject* b) {
    // Makes room first: the cache holds two occupations, so one kept from the previous pair would
    // otherwise block the new rover. An occupation that appears in both pairs stays.
    cache.FreeAllBut(a, b);
    size_t count = 0;
    TEpochPair pair(a, b, nullptr, &cache);
    for (; pair.IsValid(); pair.Next()) ++count;
    cache.Keep(a);
    cache.Keep(b);
    return count;
  }
};

// Covers both argument orders, coprime numbers and zeros: a zero yields the other number, and two
// zeros yield zero. The last row needs the full unsigned range, as 4294967295 = 65535 * 65537.
TEST(GreatestCommonDivisorTest, Table) {
  const struct {
    uint32_t a, b, gcd;
  } cases[] = {{1000, 1500, 500}, {1000, 1000, 1000}, {1, 30000, 1}, {30000, 1, 1},  {15000, 1000, 1000},
               {7, 13, 1},        {0, 1000, 1000},    {1000, 0, 1000}, {0, 0, 0},     {4294967295u, 65535, 65535}};
  for (const auto& c : cases) EXPECT_EQ(GreatestCommonDivisor(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

TEST_F(EpochCacheTest, ABaseSharedByConsecutivePairsIsReadOnce) {
  auto base = Occupation("base", 3000);  // three blocks, the last one partly filled
  // Each rover's 100 epochs lie wholly within the base's 3000, hence the count of 100 for every
  // pair. The third runs from 2900 s to 2999 s and so reaches the base's last epoch.
  auto r1 = Occupation("rover1", 100, 10000), r2 = Occupation("rover2", 100, 500000),
       r3 = Occupation("rover3", 100, 2900000);
  ASSERT_TRUE(base && r1 && r2 && r3);
  TEpochCache cache(false);
  EXPECT_EQ(PairCount(cache, base.Get(), r1.Get()), 100u);
  TEpochCacheEntry* entry = cache.Find(base.Get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->block_count, 3);
  EXPECT_EQ(entry->epoch_count, 3000u);
  EXPECT_EQ(entry->flags, kEpochKeep) << "the readers are gone, the keep flag holds the epochs";
  // The address of the block serves as the mark of a reread: it is compared again after two more
  // pairs have used the base.
  const uint8_t* first_block = entry->blocks[0].get();

  EXPECT_EQ(PairCount(cache, base.Get(), r2.Get()), 100u);
  EXPECT_EQ(PairCount(cache, base.Get(), r3.Get()), 100u);
  EXPECT_EQ(cache.Find(base.Get()), entry);
  EXPECT_EQ(entry->blocks[0].get(), first_block) << "the base was not read again";
  EXPECT_EQ(cache.Find(r1.Get()), nullptr) << "an occupation of an earlier pair made room";
  EXPECT_NE(cache.Find(r3.Get()), nullptr);
  // Subtracting a negative number of milliseconds moves a time forward, so record 2999 must lie
  // 2999 s after record 0.
  EXPECT_EQ(EpochRecordTime(entry->Record(2999)), EpochRecordTime(entry->Record(0)) - -2999000);
  EXPECT_EQ(entry->Record(3000), nullptr);
}

TEST_F(EpochCacheTest, ReleasingTheLastReaderFreesAnEntryNotKept) {
  auto a = Occupation("a", 20), b = Occupation("b", 20);
  ASSERT_TRUE(a && b);
  TEpochCache cache(true);
  {
    TEpochPair pair(a.Get(), b.Get(), nullptr, &cache);
    ASSERT_TRUE(pair.IsValid());
    EXPECT_NE(cache.Find(a.Get()), nullptr);
    EXPECT_EQ(cache.Find(a.Get())->flags, kEpochReaderBit);
  }
  EXPECT_EQ(cache.Find(a.Get()), nullptr);
  EXPECT_EQ(cache.Find(b.Get()), nullptr);
  EXPECT_TRUE(cache.Entry(0).Free() && cache.Entry(1).Free());
}

TEST_F(EpochCacheTest, AReaderWithoutRoomInTheCacheReadsEpochsItself) {
  auto a = Occupation("a", 20), b = Occupation("b", 20), c = Occupation("c", 20, 5000);
  ASSERT_TRUE(a && b && c);
  TEpochCache cache(false);
  // These two readers stay alive and occupy both entries, which leaves no room for the third.
  TEpochReader ra(a.Get(), &cache, kEpochReaderBit), rb(b.Get(), &cache, kEpochReaderBit);
  ASSERT_NE(ra.Epoch(0), nullptr);
  ASSERT_NE(rb.Epoch(0), nullptr);
  TEpochReader rc(c.Get(), &cache, kEpochReaderBit);
  EXPECT_EQ(rc.Count(), 20u);
  // Asks for 7 twice to cover a repeated request for the same epoch. The third occupation starts 5
  // s after the first, so its record 7 lies 5000 + 7000 = 12000 ms after the first one's record 0.
  for (uint32_t i : {0u, 7u, 7u, 19u}) {
    const uint8_t* record = rc.Epoch(i);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(EpochRecordTime(record), EpochRecordTime(ra.Epoch(0)) - -(5000 + int64_t{i} * 1000));
  }
  EXPECT_EQ(cache.Find(c.Get()), nullptr);
  EXPECT_EQ(rc.Epoch(20), nullptr);
  // The largest index must be refused like the one just past the end.
  EXPECT_EQ(rc.Epoch(0xFFFFFFFFu), nullptr);
}

TEST_F(EpochCacheTest, OccupationsWithoutRawDataOrIntervalHaveNoCommonEpochs) {
  auto a = Occupation("a", 20), b = Occupation("b", 20);
  auto bare = New(CLSID_HostGpsOccupation);
  ASSERT_TRUE(a && b && bare);
  TEpochCache cache(false);
  EXPECT_FALSE(TEpochPair(a.Get(), bare.Get(), nullptr, &cache).IsValid());
  EXPECT_FALSE(TEpochPair(bare.Get(), a.Get(), nullptr, &cache).IsValid());
  EXPECT_FALSE(TEpochPair(bare.Get(), bare.Get(), nullptr, nullptr).IsValid());

  // An interval of zero gives no step to walk by. The pair must then be invalid from the start,
  // refuse to advance and hand out null records.
  const uint32_t none = 0;
  ASSERT_EQ(SetPropertyRaw(b.Get(), kOccupationInterval, &none, false), S_OK);
  TEpochPair zero(a.Get(), b.Get(), nullptr, &cache);
  EXPECT_FALSE(zero.IsValid());
  EXPECT_FALSE(zero.Next());
  EXPECT_EQ(zero.Record(0), nullptr);
}

TEST_F(EpochCacheTest, TheCommonIntervalOfLargeIntervalsIsComputedIn64Bits) {
  auto a = Occupation("a", 5), b = Occupation("b", 5);
  ASSERT_TRUE(a && b);
  // Just below 2^32 and without a common factor, their product still fits in an unsigned 64-bit
  // number, while 32-bit arithmetic would wrap it to 5 * 17 = 85.
  const uint32_t ia = 4294967291u, ib = 4294967279u;  // primes: the product is the common interval
  ASSERT_EQ(SetPropertyRaw(a.Get(), kOccupationInterval, &ia, false), S_OK);
  ASSERT_EQ(SetPropertyRaw(b.Get(), kOccupationInterval, &ib, false), S_OK);
  TEpochPair pair(a.Get(), b.Get(), nullptr, nullptr);
  EXPECT_EQ(pair.CommonIntervalMs(), uint64_t{ia} * ib);
  EXPECT_FALSE(pair.IsValid()) << "no epoch of 2005 lies on that interval";
}

}  // namespace
