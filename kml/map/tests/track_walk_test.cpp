/*
 * Checks how a walk over a track's epochs cuts it into coloured pieces and reports track points. A
 * table supplies the epochs through a callable, WalkTrack passes pieces and points to a sink, and
 * the recording sink keeps them in the order of arrival for comparison. No job or file is
 * involved, so a vertex is just a short text such as "v0;".
 */
#include "kml/map/track_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kml/map/map_colours.h"

namespace {

using namespace kml_map;

struct TRecorder : ITrackWalkSink {
  std::vector<std::pair<std::string, uint32_t>> pieces;
  std::vector<size_t> points;
  HRESULT WriteSegment(const std::string& coordinates, uint32_t colour) override {
    pieces.emplace_back(coordinates, colour);
    return S_OK;
  }
  HRESULT WriteTrackPoint(size_t ray, const std::string&) override {
    points.push_back(ray);
    return S_OK;
  }
};

// Epoch i has the vertex "v<i>;" unless it is listed without a position.
struct TEpochs {
  std::vector<uint16_t> states;
  // The empty defaults let a case give the states alone; the indices listed here and in `red`
  // count epochs from 0.
  std::vector<size_t> without_position = {};
  std::vector<size_t> red = {};
  TTrackEpoch operator()(size_t i) const {
    TTrackEpoch e;
    e.state = states[i];
    e.flagged_red = std::find(red.begin(), red.end(), i) != red.end();
    // An epoch listed here keeps its state but has an empty vertex, which the walk takes as having
    // no position.
    if (std::find(without_position.begin(), without_position.end(), i) == without_position.end())
      e.vertex = "v" + std::to_string(i) + ";";
    return e;
  }
};

TEST(TrackWalk, ColoursPiecesByEpochAndStartsANewPieceAtTheNewColour) {
  struct Case {
    const char* what;
    TEpochs epochs;
    // May be smaller than the number of epochs. With four epochs and two rays, epochs 0 and 1 get
    // points, epoch 2 still adds its vertex to the piece and epoch 3 is not reached.
    size_t rays;
    uint8_t kind;
    std::vector<std::pair<std::string, uint32_t>> pieces;
    std::vector<size_t> points;
  };
  const Case cases[] = {
      {"all unsolved: one grey piece", {{0, 0, 0}}, 3, 0, {{"v0;v1;v2;", kColourGray}}, {0, 1, 2}},
      {"solved, solved, unsolved, solved, solved: the single grey vertex starts the second piece",
       {{1, 1, 0, 1, 1}}, 5, 0, {{"v0;v1;", kColourLtGreen}, {"v2;v3;v4;", kColourLtGreen}}, {0, 1, 2, 3, 4}},
      {"kind bit 2 draws solutions blue", {{1, 1}}, 2, 0x02, {{"v0;v1;", kColourLtBlue}}, {0, 1}},
      {"state 0x00F5 is skipped entirely", {{1, 0xF5, 1}}, 3, 0, {{"v0;v2;", kColourLtGreen}}, {0, 2}},
      {"flagged red wins over the solution", {{1, 1, 1, 1}, {}, {2, 3}}, 4, 0,
       {{"v0;v1;", kColourLtGreen}, {"v2;v3;", kColourLtRed}}, {0, 1, 2, 3}},
      {"an epoch without a position is no vertex", {{1, 1, 1}, {1}}, 3, 0, {{"v0;v2;", kColourLtGreen}}, {0, 2}},
      {"fewer rays: the walk ends at the first epoch without one, its vertex ends the piece", {{1, 1, 1, 1}}, 2, 0,
       {{"v0;v1;v2;", kColourLtGreen}}, {0, 1}},
      {"a single vertex makes no piece", {{1}}, 1, 0, {}, {0}},
  };
  for (const Case& c : cases) {
    TRecorder sink;
    ASSERT_EQ(WalkTrack(c.epochs.states.size(), c.epochs, c.rays, c.kind, sink), S_OK) << c.what;
    EXPECT_EQ(sink.pieces, c.pieces) << c.what;
    EXPECT_EQ(sink.points, c.points) << c.what;
  }
}

TEST(TrackWalk, StopsAtTheFirstFailureOfItsWriter) {
  struct TFailing : TRecorder {
    HRESULT WriteTrackPoint(size_t ray, const std::string& v) override {
      // Records before failing, so the list shows that ray 1 was tried and ray 2 was not.
      TRecorder::WriteTrackPoint(ray, v);
      return ray == 1 ? E_OUTOFMEMORY : S_OK;
    }
  } sink;
  EXPECT_EQ(WalkTrack(3, TEpochs{{1, 1, 1}}, 3, 0, sink), E_OUTOFMEMORY);
  EXPECT_EQ(sink.points, (std::vector<size_t>{0, 1}));
  // The piece with v0 was still being collected when the walk stopped, and it is not written after
  // a failure.
  EXPECT_TRUE(sink.pieces.empty());
}

}  // namespace
