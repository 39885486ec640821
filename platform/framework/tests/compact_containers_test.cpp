// The compact containers every object of a large job uses: a hash map
// checked against the standard one through long random runs of inserts and
// erases (erasing shifts runs back, the easiest place to lose an entry),
// and an object's link array through the ways links come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/framework/flat_map.h"
#include "platform/framework/object_links.h"
#include "platform/framework/zeroed_array.h"

namespace {

TEST(FlatMap, AgreesWithTheStandardMapThroughRandomInsertsAndErases) {
  // Few distinct keys make long probe runs and many wrap-arounds.
  for (uint32_t key_range : {40u, 5000u}) {
    SCOPED_TRACE(key_range);
    std::mt19937 rng(key_range);
    TFlatMap<uint32_t, uint64_t> flat;
    std::unordered_map<uint32_t, uint64_t> reference;
    for (int step = 0; step < 200000; ++step) {
      const uint32_t key = 1 + rng() % key_range;
      if (rng() % 3 == 0) {
        EXPECT_EQ(flat.Erase(key), reference.erase(key) == 1);
      } else {
        flat.Put(key, step);
        reference[key] = static_cast<uint64_t>(step);
      }
      if (step % 997 == 0) {
        ASSERT_EQ(flat.size(), reference.size());
        for (uint32_t k = 1; k <= key_range; ++k) {
          const uint64_t* found = flat.Find(k);
          auto it = reference.find(k);
          ASSERT_EQ(found != nullptr, it != reference.end()) << k;
          if (found) {
            ASSERT_EQ(*found, it->second);
          }
        }
      }
    }
  }
}

// Pointer keys are placed by address (neighbours in memory sit near each
// other in the map), so the address patterns a heap makes are tried: dense
// runs, and runs exactly a table's span apart, which share their low bits.
TEST(FlatMap, PointerKeysAgreeWithTheStandardMapWhateverTheirSpacing) {
  struct Pattern {
    const char* name;
    uintptr_t stride;
    uintptr_t run;  // keys in a run before the next starts `gap` further on
    uintptr_t gap;
  };
  const Pattern patterns[] = {
      {"objects side by side", 16, 1u << 20, 0},
      {"objects of 112 bytes", 112, 1u << 20, 0},
      {"runs a table's span apart", 16, 64, uintptr_t{1} << 16},
      {"runs far apart", 48, 300, uintptr_t{1} << 30},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    std::vector<int*> keys;
    for (uintptr_t i = 0; i < 6000; ++i)
      keys.push_back(reinterpret_cast<int*>(0x10000 + (i / p.run) * p.gap + i * p.stride));
    std::mt19937 rng(static_cast<uint32_t>(p.stride + p.gap));
    TFlatMap<int*, uint32_t> flat;
    std::unordered_map<int*, uint32_t> reference;
    for (uint32_t step = 0; step < 60000; ++step) {
      int* key = keys[rng() % keys.size()];
      if (rng() % 3 == 0) {
        EXPECT_EQ(flat.Erase(key), reference.erase(key) == 1);
      } else {
        flat.Put(key, step);
        reference[key] = step;
      }
      if (step % 4999 == 0) {
        ASSERT_EQ(flat.size(), reference.size());
        for (int* k : keys) {
          const uint32_t* found = flat.Find(k);
          auto it = reference.find(k);
          ASSERT_EQ(found != nullptr, it != reference.end());
          if (found) {
            ASSERT_EQ(*found, it->second);
          }
        }
      }
    }
  }
}

TEST(FlatMap, PointerKeysAndClearing) {
  std::vector<int> things(1000);
  TFlatMap<int*, uint32_t> flat;
  for (size_t i = 0; i < things.size(); ++i) flat.Put(&things[i], static_cast<uint32_t>(i));
  size_t seen = 0;
  flat.ForEach([&](int* key, uint32_t value) {
    EXPECT_EQ(key, &things[value]);
    ++seen;
  });
  EXPECT_EQ(seen, things.size());
  flat.Clear();
  EXPECT_TRUE(flat.empty());
  EXPECT_EQ(flat.Find(&things[3]), nullptr);
  EXPECT_FALSE(flat.Erase(&things[3]));
}

TEST(ZeroedArray, GrowingKeepsWhatIsHeldAndAddsZeros) {
  TZeroedArray<uint64_t> a;
  EXPECT_EQ(a.size(), 0u);
  // The first room comes zeroed from the allocator, later room is cleared
  // here: both must read as zero, and large enough to come from fresh pages.
  for (size_t size : {size_t{5}, size_t{3}, size_t{300000}, size_t{2000000}}) {
    const size_t before = a.size();
    a.Grow(size);
    ASSERT_EQ(a.size(), std::max(before, size));
    for (size_t i = 0; i < before; ++i) ASSERT_EQ(a[i], i * 7 + 1) << i;
    for (size_t i = before; i < a.size(); ++i) ASSERT_EQ(a[i], 0u) << i;
    for (size_t i = 0; i < a.size(); ++i) a[i] = i * 7 + 1;
  }
  a.Clear();
  EXPECT_EQ(a.size(), 0u);
  a.Grow(4);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(a[i], 0u);
}

// Distinct addresses to stand for objects; the links never look inside.
TMapPropertyObjectImp* Fake(size_t n) { return reinterpret_cast<TMapPropertyObjectImp*>(0x1000 + 16 * n); }

std::vector<size_t> Incoming(const TObjectLinks& links) {
  std::vector<size_t> r;
  for (const auto& l : links.Incoming()) r.push_back((reinterpret_cast<size_t>(l.other) - 0x1000) / 16);
  return r;
}

TEST(ObjectLinks, OutgoingAndIncomingStayApartAndInOrder) {
  TObjectLinks links;
  links.AddIn(50, Fake(1), true);
  links.AddOut(50, Fake(100), true, 7);
  links.AddIn(50, Fake(2), true);
  links.AddOut(64, Fake(101), false, 8);
  links.AddOut(74, Fake(102), false, 9);
  EXPECT_EQ(Incoming(links), (std::vector<size_t>{1, 2}));
  ASSERT_EQ(links.OutCount(), 3u);
  EXPECT_EQ(links.Out(1).other, Fake(101));
  EXPECT_EQ(links.Out(1).ticket, 8u);
  EXPECT_TRUE(links.HasOut(64, Fake(101)));
  EXPECT_FALSE(links.HasOut(50, Fake(101)));
  EXPECT_EQ(links.LastHolder(), Fake(100));
  links.EraseOut(64, Fake(101));
  EXPECT_EQ(links.Out(1).other, Fake(102));  // the others keep their order
  EXPECT_EQ(links.Out(1).ticket, 9u);
  EXPECT_EQ(Incoming(links), (std::vector<size_t>{1, 2}));
  links.EraseOut(50, Fake(100));
  EXPECT_FALSE(links.HasCountedOut());
  EXPECT_EQ(links.LastHolder(), nullptr);
}

TEST(ObjectLinks, ALongListEmptiesFromEitherEndAndRefillsTheGap) {
  // A job's members leave from the front as often as from the back; the
  // gap a front leaver leaves takes the next outgoing link.
  TObjectLinks links;
  constexpr size_t kMany = 1000;
  std::vector<uint32_t> tickets;
  for (size_t i = 0; i < kMany; ++i) tickets.push_back(links.AddIn(50, Fake(i), true));
  for (size_t i = 0; i < 300; ++i) links.EraseIn(links.FindIn(50, Fake(i), tickets[i]));
  links.AddOut(25, Fake(5000), false, 0);
  links.AddOut(30, Fake(5001), false, 0);
  for (size_t i = kMany - 1; i >= 900; --i) links.EraseIn(links.FindIn(50, Fake(i), tickets[i]));
  std::vector<size_t> expected;
  for (size_t i = 300; i < 900; ++i) expected.push_back(i);
  EXPECT_EQ(Incoming(links), expected);
  EXPECT_EQ(links.OutCount(), 2u);
  EXPECT_EQ(links.FindIn(50, Fake(299), tickets[299]), TObjectLinks::npos);
  EXPECT_EQ(links.FindIn(50, Fake(450), tickets[450]), 150u);
  links.EraseIn(150);  // from the middle
  EXPECT_EQ(links.FindIn(50, Fake(451), tickets[451]), 150u);
  EXPECT_EQ(links.FindIn(50, Fake(452), tickets[452]), 151u);
  links.ClearIn();
  EXPECT_EQ(links.InCount(), 0u);
  EXPECT_TRUE(links.HasOut(30, Fake(5001)));
  links.ClearOut();
  EXPECT_EQ(links.Capacity(), 0u);  // nothing left, nothing held
}

TEST(ObjectLinks, LinksLeavingNearTheFrontKeepTheRestInOrder) {
  // A file's few layers and codes come first, then its points, which move
  // to a job one after the other: each leaves from just behind the layers.
  TObjectLinks links;
  constexpr size_t kLayers = 3, kPoints = 500;
  std::vector<uint32_t> tickets;
  for (size_t i = 0; i < kLayers + kPoints; ++i) tickets.push_back(links.AddIn(50, Fake(i), true));
  for (size_t i = kLayers; i < kLayers + 400; ++i) {
    ASSERT_EQ(links.FindIn(50, Fake(i), tickets[i]), kLayers);
    links.EraseIn(kLayers);
  }
  std::vector<size_t> expected{0, 1, 2};
  for (size_t i = kLayers + 400; i < kLayers + kPoints; ++i) expected.push_back(i);
  EXPECT_EQ(Incoming(links), expected);
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(links.FindIn(50, Fake(expected[k]), tickets[expected[k]]), k);
  // The second of two leaves from the back half.
  links.EraseIn(expected.size() - 2);
  expected.erase(expected.end() - 2);
  links.AddOut(25, Fake(5000), false, 0);
  EXPECT_EQ(Incoming(links), expected);
  EXPECT_EQ(links.Out(0).other, Fake(5000));
  EXPECT_EQ(links.AddIn(50, Fake(9999), true), tickets.back() + 1);
}

TEST(ObjectLinks, ATicketFindsOnlyItsOwnLink) {
  TObjectLinks links;
  const uint32_t first = links.AddIn(50, Fake(1), true);
  const uint32_t second = links.AddIn(64, Fake(1), false);  // the same object through another property
  const uint32_t third = links.AddIn(50, Fake(2), true);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(links.FindIn(64, Fake(1), second), 1u);
  EXPECT_EQ(links.FindIn(50, Fake(1), second), TObjectLinks::npos);  // another link's ticket
  EXPECT_EQ(links.FindIn(50, Fake(2), first), TObjectLinks::npos);
  EXPECT_EQ(links.FindIn(50, Fake(2), third + 1), TObjectLinks::npos);
  // A link that leaves and comes back gets a new ticket; the old one
  // finds nothing.
  links.EraseIn(links.FindIn(50, Fake(1), first));
  const uint32_t again = links.AddIn(50, Fake(1), true);
  EXPECT_EQ(links.FindIn(50, Fake(1), first), TObjectLinks::npos);
  EXPECT_EQ(links.FindIn(50, Fake(1), again), 2u);
}

TEST(ObjectLinks, RenumberedTicketsKeepTheOrder) {
  TObjectLinks links;
  for (size_t i = 0; i < 40; ++i) links.AddIn(50, Fake(i), true);
  for (size_t i = 0; i < 10; ++i) links.EraseIn(0);
  EXPECT_FALSE(links.TicketsExhausted());
  links.RenumberIn();
  for (size_t i = 0; i < links.InCount(); ++i) {
    EXPECT_EQ(links.In(i).ticket, i);
    EXPECT_EQ(links.FindIn(50, Fake(i + 10), static_cast<uint32_t>(i)), i);
  }
  EXPECT_EQ(links.AddIn(50, Fake(99), true), 30u);
}

}  // namespace
