// Reading NGS datasheets: one record per station.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "sidemodules/sheetparser/tests/parser_test_support.h"

namespace {

using namespace sheetparser_test;

// One unit in the fifth decimal of an arc second, the last digit of the test angles, is about
// 4.8e-11 radians, so a misread last digit fails while rounding noise passes.
constexpr double kAngleTolerance = 1e-12;  // radians; far below 5e-5 arc seconds

// Binary mode keeps the line ends as stored; a file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A minimal station around one position line.
std::string StationWith(const std::string& position_line) {
  // The closing explanatory line is needed: a last station without such lines is dropped, as
  // LastStationWithoutExplanatoryLinesIsLostWithAMessage checks, and the position tests would find
  // no record.
  return " AB0001 ***********************************************************************\n"
         " AB0001  DESIGNATION -  TEST\n"
         " AB0001  PID         -  AB0001\n" +
         position_line +
         "\n"
         " AB0001.Explanatory line.\n";
}

TEST(DatasheetStation, OneStationGivesItsNamePositionHeightAndDatums) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("datasheet_one_station.txt"), FileTypeNGS, callback);
  ASSERT_TRUE(run.verified);
  ASSERT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size(), 1u);
  const TPointArrayUnit& unit = run.records[0];
  EXPECT_EQ(unit.Name, "KV0001");
  EXPECT_EQ(unit.SystemName, "NAD83");
  EXPECT_EQ(unit.GeoidName, "NAVD 88");
  // The uneven line ends, LF then CR LF in the middle and a lone LF last, are compared byte for
  // byte, so a reader that tidies them fails here.
  EXPECT_EQ(unit.Comment, "SMITH;HORZ - ADJUSTED\n\r\nVERT - ADJUSTED\n");
  EXPECT_EQ(unit.ReferenceKind, TPointArrayUnit::kReferenceNone);
  EXPECT_TRUE(unit.Extra1.empty());
  EXPECT_TRUE(unit.Extra2.empty());

  ASSERT_TRUE(unit.Point.IsEllipsoidal());
  EXPECT_NEAR(unit.Point.GetCoord(0), Dms(39, 5, 12.34567), kAngleTolerance);
  EXPECT_NEAR(unit.Point.GetCoord(1), -Dms(77, 9, 45.67891), kAngleTolerance);
  EXPECT_DOUBLE_EQ(unit.Point.GetCoord(2), 123.456);  // the vertical datum wins over ELLIP HEIGHT
  EXPECT_EQ(unit.Point.GetCoordFlags(0), GeoCoordPoint::kCoordAngle);
  EXPECT_EQ(unit.Point.GetCoordFlags(1), GeoCoordPoint::kCoordAngle);
  EXPECT_EQ(unit.Point.GetCoordFlags(2), 0u);
  // The flag tells the two height sources apart: set for a height from the vertical datum line,
  // clear for one taken from ELLIP HEIGHT.
  EXPECT_TRUE(unit.Point.GetFlags() & GeoCoordPoint::kPointHeightGiven);
  // No precision is worked out from the five decimals of the angles; the entries must read -1.
  for (double precision : unit.Precision) EXPECT_EQ(precision, -1.0);
  EXPECT_TRUE(callback.messages.empty());
}

TEST(DatasheetStation, SeveralStationsWithCorsIdHeightFallbackAndTodaysPositionLine) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("datasheet_several_stations.txt"), FileTypeNGS, callback);
  ASSERT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size(), 3u);
  EXPECT_TRUE(callback.messages.empty());

  // CORS_ID wins over PID, without line end or trailing blanks; "L1 " in
  // the designation marks the L1 phase centre.
  const TPointArrayUnit& cors = run.records[0];
  EXPECT_EQ(cors.Name, "GAIT");
  EXPECT_EQ(cors.ReferenceKind, TPointArrayUnit::kReferenceL1PhaseCentre);
  EXPECT_DOUBLE_EQ(cors.Point.GetCoord(2), 128.7);
  EXPECT_TRUE(cors.Point.GetFlags() & GeoCoordPoint::kPointHeightGiven);

  // No number on the vertical datum line: the height comes from ELLIP
  // HEIGHT, unmarked.
  const TPointArrayUnit& fallback = run.records[1];
  EXPECT_EQ(fallback.Name, "DH1235");
  EXPECT_EQ(fallback.GeoidName, "NAVD 88");
  ASSERT_TRUE(fallback.Point.GetCoordPresent(2));
  EXPECT_DOUBLE_EQ(fallback.Point.GetCoord(2), -12.345);
  EXPECT_FALSE(fallback.Point.GetFlags() & GeoCoordPoint::kPointHeightGiven);
  EXPECT_EQ(fallback.Comment, "NO HEIGHT MARK;HORZ - ADJUSTED\n\r\nVERT - (07/23/13)   GPS OBS\n");

  // "NAD 83(2011) POSITION-": the angles are read after their markers.
  const TPointArrayUnit& today = run.records[2];
  EXPECT_EQ(today.Name, "DH1236");
  EXPECT_EQ(today.SystemName, "NAD83");
  EXPECT_NEAR(today.Point.GetCoord(0), Dms(39, 0, 1.23456), kAngleTolerance);
  EXPECT_NEAR(today.Point.GetCoord(1), -Dms(77, 0, 2.34567), kAngleTolerance);
  EXPECT_DOUBLE_EQ(today.Point.GetCoord(2), 45.67);
  EXPECT_EQ(today.Comment, "TODAY FORM;HORZ - ADJUSTED\n\r\nVERT - ADJUSTED\n");
}

// Losing the last station is reported but does not undo what was read before it: Parse() still
// returns true with the other record kept, so only the message and the failed status tell that
// something is missing.
TEST(DatasheetStation, LastStationWithoutExplanatoryLinesIsLostWithAMessage) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("datasheet_last_without_explanations.txt"), FileTypeNGS, callback);
  EXPECT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size(), 1u);
  EXPECT_EQ(run.records[0].Name, "AA0001");
  ASSERT_EQ(callback.messages.size(), 1u);
  EXPECT_EQ(callback.messages[0].first, 4u);
  EXPECT_EQ(callback.messages[0].second, "Unexpected End of File");
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusFailed);
}

// With no record at all Parse() returns false, unlike the run above that kept one station, and one
// message is still reported.
TEST(DatasheetStation, FileWithoutDesignationYieldsNothing) {
  TempFile file(" The NGS Data Sheet\n\n *** retrieval complete.\n");
  RecordingCallback callback;
  ParseRun run = RunParser(file.path(), FileTypeNGS, callback);
  EXPECT_FALSE(run.parsed);
  EXPECT_TRUE(run.records.empty());
  EXPECT_EQ(callback.messages.size(), 1u);
}

// One position line with the angles expected from it, in signed radians: north and east positive.
struct HemisphereCase {
  const char* line;
  double latitude;
  double longitude;
};

TEST(DatasheetPosition, HemispheresFollowTheMarkers) {
  const double lat = Dms(39, 5, 12.34567);
  const double lon = Dms(77, 9, 45.67891);
  // Columns count from 0. The layouts cannot share one marker column: in today's layout column 38
  // holds the first digit of the latitude seconds, so testing it for "(N)" would turn the first
  // such row south.
  const HemisphereCase cases[] = {
      // The classic layout: "(N)"/"(S)" at 38, "(E)"/"(W)" at 60.
      {" AB0001* NAD 83(1986)-  39 05 12.34567(N)    077 09 45.67891(W)     ADJUSTED", lat, -lon},
      {" AB0001* NAD 83(1986)-  39 05 12.34567(S)    077 09 45.67891(W)     ADJUSTED", -lat, -lon},
      {" AB0001* NAD 83(1986)-  39 05 12.34567(N)    077 09 45.67891(E)     ADJUSTED", lat, lon},
      // Anything but "(N)" at 38 in the classic layout counts as south.
      {" AB0001* NAD 83(1986)-  39 05 12.34567(X)    077 09 45.67891(W)     ADJUSTED", -lat, -lon},
      // Today's layout, markers at 46 and 65.
      {" AB0001* NAD 83(2011) POSITION- 39 05 12.34567(N) 077 09 45.67891(W)   ADJUSTED", lat, -lon},
      {" AB0001* NAD 83(2011) POSITION- 39 05 12.34567(S) 077 09 45.67891(E)   ADJUSTED", -lat, lon},
  };
  for (const HemisphereCase& c : cases) {
    TempFile file(StationWith(c.line));
    RecordingCallback callback;
    ParseRun run = RunParser(file.path(), FileTypeNGS, callback);
    ASSERT_EQ(run.records.size(), 1u) << c.line;
    EXPECT_NEAR(run.records[0].Point.GetCoord(0), c.latitude, kAngleTolerance) << c.line;
    EXPECT_NEAR(run.records[0].Point.GetCoord(1), c.longitude, kAngleTolerance) << c.line;
    EXPECT_EQ(run.records[0].SystemName, "NAD83") << c.line;
  }
}

// Without its seconds the latitude is incomplete, and the rest of the line moves 9 columns left,
// so the longitude starts at 36 instead of 45. Its presence alone is checked, not its value.
TEST(DatasheetPosition, UnreadableAngleIsLeftAbsent) {
  TempFile file(StationWith(" AB0001* NAD 83(1986)-  39 05(N)    077 09 45.67891(W)     ADJUSTED"));
  RecordingCallback callback;
  ParseRun run = RunParser(file.path(), FileTypeNGS, callback);
  ASSERT_EQ(run.records.size(), 1u);
  EXPECT_FALSE(run.records[0].Point.GetCoordPresent(0));
  EXPECT_TRUE(run.records[0].Point.GetCoordPresent(1));
}

TEST(DatasheetLines, LinesCutShortAtAnyColumnAreReadSafely) {
  // Every line of a real datasheet cut to the same width, for every width
  // up to past the last column the reader looks at.
  const std::string sheet = ReadWhole(DataPath("datasheet_several_stations.txt"));
  for (size_t width = 0; width <= 90; ++width) {
    std::string cut;
    std::istringstream lines(sheet);
    // substr from 0 never throws, even for an empty line, and shorter lines stay whole, so the
    // number of lines is the same at every width.
    for (std::string line; std::getline(lines, line);) cut += line.substr(0, width) + "\n";
    TempFile file(cut);
    RecordingCallback callback;
    ParseRun run = RunParser(file.path(), FileTypeNGS, callback);
    // Any number of records is accepted at the narrow widths; what does come out must still have a
    // name no longer than a six-character station code and a latitude within a quarter turn of the
    // equator.
    for (const TPointArrayUnit& unit : run.records) {
      EXPECT_LE(unit.Name.size(), 6u) << width;
      if (unit.Point.GetCoordPresent(0)) {
        EXPECT_LE(std::fabs(unit.Point.GetCoord(0)), M_PI / 2) << width;
      }
    }
    // True only in the last round. At 90 columns all three stations must be back, which shows that
    // the earlier rounds cut a readable sheet instead of passing on empty results.
    if (width >= 90) {
      EXPECT_EQ(run.records.size(), 3u);
    }
  }
}

}  // namespace
