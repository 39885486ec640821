// The common epochs of two occupations, judged from outside: a numpy judge
// reads the same RINEX files and intersects their epoch times on the common
// recording interval (common_epochs_judge.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "framework/propobj/property_access.h"
#include "processing/results/dops/epoch_pair.h"
#include "processing/results/dops/tests/imported_occupations.h"
#include "processing/results/dops/tests/python_judge.h"

namespace {

namespace fs = std::filesystem;
using kvresults::testing::Epochs;
using kvresults::testing::ImportedOccupationTest;
using kvresults::testing::RinexText;

// Property ids that Ray sets on a new observation; both values are stored as a TGPSTimeNS, the
// duration too.
constexpr int32_t kObservationStart = 7, kObservationDuration = 8;

// What one pass over a pair yields: the epoch times in milliseconds, in the order visited, and the
// weight, which is read once before the first step.
struct TWalk {
  std::vector<int64_t> times;
  double weight = 0;
};

// Every common epoch of the pair, checking that both records are the
// epoch's own.
TWalk Walk(IPropertyObject* a, IPropertyObject* b, IPropertyObject* ray, TEpochCache* cache) {
  TWalk walk;
  TEpochPair pair(a, b, ray, cache);
  walk.weight = pair.Weight();
  // The guard ends the walk after 100000 epochs, so a pair that never turns invalid shows up as a
  // wrong count instead of a hanging test.
  for (int guard = 0; pair.IsValid() && guard < 100000; ++guard) {
    walk.times.push_back(pair.Time().TotalMilliseconds());
    for (int which : {0, 1}) {
      const uint8_t* record = pair.Record(which);
      EXPECT_NE(record, nullptr);
      // A null record has already failed the expectation above; the check here keeps it from being
      // read, so the walk can go on to the next epoch.
      if (record != nullptr) EXPECT_EQ(EpochRecordTime(record), pair.Time()) << "record " << which;
    }
    pair.Next();
  }
  return walk;
}

// The ray holds the absolute start and end in milliseconds, as Ray returns them, not the offset
// and duration that a TSyntheticPair gives.
struct TJudgedCase {
  std::string name;
  fs::path a, b;
  TWalk walk;
  std::optional<std::pair<int64_t, int64_t>> ray;
};

::testing::AssertionResult JudgeAgrees(const fs::path& folder, const std::vector<TJudgedCase>& cases) {
  const fs::path json = folder / "cases.json";
  {
    // The stream lives in a block of its own: its destructor flushes and closes the file before
    // the judge, a separate program, opens it.
    std::ofstream out(json, std::ios::binary);
    out << "[";
    for (size_t i = 0; i < cases.size(); ++i) {
      const TJudgedCase& c = cases[i];
      char weight[64];
      // Seventeen significant digits let the judge read back exactly the same double; a stream's
      // default of six would round the weight.
      std::snprintf(weight, sizeof weight, "%.17g", c.walk.weight);
      out << (i ? ",\n" : "") << "{\"name\": \"" << c.name << "\", \"a\": \"" << c.a.string() << "\", \"b\": \""
          << c.b.string() << "\", \"weight\": " << weight << ", \"ray\": ";
      // A pair without a ray is written as null, which keeps it apart from a ray of zero length.
      if (c.ray)
        out << "[" << c.ray->first << ", " << c.ray->second << "]";
      else
        out << "null";
      out << ", \"times\": [";
      for (size_t k = 0; k < c.walk.times.size(); ++k) out << (k ? ", " : "") << c.walk.times[k];
      out << "]}";
    }
    out << "]\n";
  }
  return kvresults::testing::PythonJudgeAgrees("the common-epoch judge", KV_COMMON_EPOCHS_JUDGE, {json.string()});
}

// Adds ray observations to the imported occupations, for the walks that cover just a part of the
// rover's data.
struct CommonEpochsTest : ImportedOccupationTest {
  // A ray observation over the rover's epochs from `start_ms` after the
  // rover's first epoch, lasting `duration_ms`; its times in milliseconds.
  std::pair<ComPtr<IPropertyObject>, std::pair<int64_t, int64_t>> Ray(IPropertyObject* rover, int64_t start_ms,
                                                                       int64_t duration_ms) {
    const int64_t first = TGPSTimeMS(IPropertyObject_GetTime(rover, 6)).TotalMilliseconds();
    const int64_t start = first + start_ms;
    auto ray = New(CLSID_HostGpsObservation);
    // The time is split into whole seconds and nanoseconds: a remainder of 500 ms becomes 500 x
    // 1000000 = 500000000 ns. The remainder is taken before the multiplication, so the product
    // stays below 1000000000 and fits 32 bits.
    const TGPSTimeNS start_time(static_cast<uint32_t>(start / 1000), static_cast<uint32_t>(start % 1000 * 1000000));
    const TGPSTimeNS duration(static_cast<uint32_t>(duration_ms / 1000),
                              static_cast<uint32_t>(duration_ms % 1000 * 1000000));
    EXPECT_EQ(SetPropertyRaw(ray.Get(), kObservationStart, &start_time, false), S_OK);
    EXPECT_EQ(SetPropertyRaw(ray.Get(), kObservationDuration, &duration, false), S_OK);
    // The end is exclusive: a ray of 10000 ms over epochs a second apart is expected to hold 10
    // epochs, not 11.
    return {ray, {start, start + duration_ms}};
  }
};

TEST_F(CommonEpochsTest, TheSampleSessionHasTwelveExactMillisecondEpochsOfThirtySeconds) {
  const fs::path a = fs::path(KV_SAMPLES_DIR) / "gnss" / "07590920.05o";
  const fs::path b = fs::path(KV_SAMPLES_DIR) / "gnss" / "30400920.05o";
  auto base = Import(a), rover = Import(b);
  ASSERT_TRUE(base && rover);
  TEpochCache cache(false);
  const TWalk forward = Walk(base.Get(), rover.Get(), nullptr, &cache);
  EXPECT_EQ(forward.times.size(), 12u) << "the receivers' clocks drift a millisecond off the grid after 6 minutes";
  EXPECT_DOUBLE_EQ(forward.weight, 30.0);
  // Swapping the two occupations and leaving out the cache must not change the times, so one
  // judged walk covers both directions.
  const TWalk backward = Walk(rover.Get(), base.Get(), nullptr, nullptr);
  EXPECT_EQ(backward.times, forward.times);
  EXPECT_TRUE(JudgeAgrees(folder, {{"sample 0759-3040", a, b, forward, {}}}));
}

// Synthetic pairs: epoch times in ms after the day's start.
struct TSyntheticPair {
  const char* name;
  // The interval given to RinexText is separate from the spacing of the epochs: one case states 1
  // ms and another 2000 ms over epochs that are 1000 ms apart.
  uint32_t interval_a;
  std::vector<int64_t> epochs_a;
  uint32_t interval_b;
  std::vector<int64_t> epochs_b;
  // A fan ray over B: start after B's first epoch and duration (ms).
  std::optional<std::pair<int64_t, int64_t>> ray;
  // Checked against the walk directly as well, so a case that quietly loses its epochs fails even
  // before the judge runs.
  size_t expected_count;  // what the judge is expected to confirm
};

// The range is half open: taking 10000 to 20000 out of epochs a second apart removes the ten from
// 10000 to 19000 and keeps 20000. The list is passed by value, so the caller's own stays whole.
std::vector<int64_t> Without(std::vector<int64_t> epochs, int64_t from_ms, int64_t to_ms) {
  std::erase_if(epochs, [&](int64_t t) { return t >= from_ms && t < to_ms; });
  return epochs;
}

// Appends without sorting or removing duplicates, so callers pass the pieces in time order.
std::vector<int64_t> Plus(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// How some counts come about: 1000 and 1500 ms share the multiples of 3000 from 0 to 60000, which
// makes 21. The gaps take 10 and 5 epochs from 60 and leave 45. The leader that starts at 500 does
// share times such as 1500 with the other side, but none of them is a multiple of 3000, so nothing
// is expected. The ray at 34500 lasting 12000 ms holds 36000, 39000, 42000 and 45000.
std::vector<TSyntheticPair> SyntheticPairs() {
  return {
      {"1000 and 1500 ms meet every 3 s", 1000, Epochs(0, 1000, 61), 1500, Epochs(0, 1500, 41), {}, 21},
      {"equal intervals", 1000, Epochs(0, 1000, 20), 1000, Epochs(5000, 1000, 20), {}, 15},
      {"interval 1 takes the other's", 1, Epochs(0, 1000, 20), 2000, Epochs(0, 2000, 10), {}, 10},
      {"gaps in either occupation", 1000, Without(Epochs(0, 1000, 60), 10000, 20000), 1000,
       Without(Epochs(0, 1000, 60), 30000, 35000), {}, 45},
      {"the later start leads", 1000, Epochs(7000, 1000, 30), 1000, Epochs(0, 1000, 30), {}, 23},
      {"rover starting at the base's last epoch", 1000, Epochs(0, 1000, 11), 1000, Epochs(10000, 1000, 11), {}, 1},
      {"rover starting where the base's span ends", 1000, Epochs(0, 1000, 11), 1000, Epochs(11000, 1000, 5), {}, 0},
      {"rover starting a millisecond after the span", 1000, Epochs(0, 1000, 11), 1000, Epochs(11001, 1000, 5), {}, 0},
      {"spans apart", 1000, Epochs(0, 1000, 10), 1000, Epochs(60000, 1000, 10), {}, 0},
      {"epochs off by a millisecond never meet", 1000, Epochs(0, 1000, 20), 1000, Epochs(1, 1000, 20), {}, 0},
      {"a clock that drifts early", 1000, Epochs(0, 1000, 40), 1000,
       Plus(Epochs(0, 1000, 10), Plus(Epochs(9999, 1000, 10), Epochs(20000, 1000, 20))), {}, 30},
      {"a clock that drifted early before the first common epoch", 1000, Epochs(15000, 1000, 20), 1000,
       Plus(Epochs(0, 1000, 1), Plus(Epochs(999, 1000, 10), Epochs(10000, 1000, 30))), {}, 20},
      {"a leader never on the common interval", 1000, Epochs(500, 1000, 20), 1500, Epochs(0, 1500, 14), {}, 0},
      {"a single epoch has no interval", 0, {5000}, 1000, Epochs(0, 1000, 10), {}, 0},
      {"fan ray over the base", 1000, Epochs(0, 1000, 120), 1000, Epochs(20000, 1000, 60), {{10000, 10000}}, 10},
      {"fan ray starting between rover epochs", 1000, Epochs(0, 1000, 120), 1000, Epochs(20000, 1000, 60),
       {{10500, 10000}}, 0},
      {"fan ray starting off the common interval", 2000, Epochs(0, 1000, 120), 1000, Epochs(0, 1000, 120),
       {{31000, 10000}}, 6},
      {"fan ray whose start the base lacks", 1000, Epochs(0, 1000, 120), 1500, Epochs(0, 1500, 80),
       {{34500, 12000}}, 4},
      {"fan ray from the rover's first epoch", 1000, Epochs(0, 1000, 120), 1000, Epochs(30000, 1000, 60),
       {{0, 5000}}, 5},
  };
}

TEST_F(CommonEpochsTest, SyntheticPairsAgreeWithTheJudge) {
  std::vector<TJudgedCase> judged;
  TEpochCache cache(false);
  int n = 0;
  for (const TSyntheticPair& p : SyntheticPairs()) {
    SCOPED_TRACE(p.name);
    // Each pair gets file names of its own, because the judge reads all the files after the loop
    // has ended.
    const std::string stem = "p" + std::to_string(++n);
    auto a = ImportText(stem + "a.05o", RinexText(p.interval_a, p.epochs_a));
    auto b = ImportText(stem + "b.05o", RinexText(p.interval_b, p.epochs_b));
    ASSERT_TRUE(a && b);
    // Stays null for a pair without a fan ray, and Walk then covers the whole pair.
    ComPtr<IPropertyObject> ray;
    std::optional<std::pair<int64_t, int64_t>> ray_times;
    if (p.ray) std::tie(ray, ray_times) = Ray(b.Get(), p.ray->first, p.ray->second);
    // The cache outlives the occupations of each round, so it is told which two are current before
    // it is used again.
    cache.FreeAllBut(a.Get(), b.Get());
    TWalk walk = Walk(a.Get(), b.Get(), ray.Get(), &cache);
    // A second walk without a cache must find the same times, so the cache can affect speed but
    // not results.
    EXPECT_EQ(walk.times, Walk(a.Get(), b.Get(), ray.Get(), nullptr).times) << "without the cache";
    EXPECT_EQ(walk.times.size(), p.expected_count);
    judged.push_back({p.name, folder / (stem + "a.05o"), folder / (stem + "b.05o"), walk, ray_times});
  }
  // One run of the judge takes all the pairs, which saves starting Python for each of them.
  EXPECT_TRUE(JudgeAgrees(folder, judged));
}

}  // namespace
