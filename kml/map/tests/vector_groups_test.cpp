/*
 * Cuts one Earth-sized chord with CutChord and checks that the pieces are equal, join without gaps
 * and keep both end points bit for bit.
 */
#include "kml/map/vector_groups.h"

#include <gtest/gtest.h>


namespace {

using namespace kml_map;

TEST(VectorChords, AreCutIntoEqualPiecesEndingExactlyAtTheSecondPoint) {
  const std::array<double, 3> a{-3957199.0, 3310205.0, 3737711.0};
  const std::array<double, 3> b{-3958006.5, 3308650.25, 3740321.125};
  const auto pieces = CutChord(a, b, 3);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.front().first, a);
  EXPECT_EQ(pieces.back().second, b);
  for (size_t j = 0; j < 3; ++j) {
    for (int c = 0; c < 3; ++c) {
      // Rounding at coordinates in the millions rules out an exact match; the first step here is
      // -807.5 / 3, about -269.167.
      EXPECT_NEAR(pieces[j].second[c] - pieces[j].first[c], (b[c] - a[c]) / 3, 1e-6);
      if (j > 0) EXPECT_EQ(pieces[j].first[c], pieces[j - 1].second[c]);
    }
  }
  EXPECT_TRUE(CutChord(a, b, 0).empty());
  EXPECT_EQ(CutChord(a, b, 1).front(), std::make_pair(a, b));
}

}  // namespace
