// Reading NGS CORS coordinate files: two records per position block.
#include <gtest/gtest.h>

#include <string>

#include "sidemodules/sheetparser/tests/parser_test_support.h"

namespace {

using namespace sheetparser_test;

// In radians. The last digit of the seconds in these files, 0.00001, is about 4.8e-11 radians, so
// an error of one unit there still fails the test.
constexpr double kAngleTolerance = 1e-12;
// Precisions come from repeated multiplication by 0.1, which is not exact in binary, so they
// cannot be compared for equality.
constexpr double kPrecisionTolerance = 1e-12;

// The name stands well beyond the 11 leading blanks that Verify asks for, so files built from this
// heading are recognised as CORS.
const std::string kHeading = "                              GAITHERSBURG (GAIT)\n\n";
const std::string kRule = "|===========================================================================|\n";

// Builds a file with one position block. The bars around the position heading are added here,
// while the three rows must bring their own. Tests swap single parts and leave the others well
// formed, so a failure points to the part that was changed.
std::string CorsFile(const std::string& position_heading, const std::string& x_row, const std::string& y_row,
                     const std::string& z_row) {
  return kHeading + kRule + "|" + position_heading + "|\n" + "| Computed in Jan., 2019.|\n" + x_row + "\n" + y_row +
         "\n" + z_row + "\n" + kRule + "\n";
}

// Each row carries a Cartesian coordinate on the left and a geodetic one on the right, so the two
// records of a block are both filled from the same three rows.
const std::string kX = "|     X =   1096038.029 m     latitude    =  39 08 00.29976 N               |";
const std::string kY = "|     Y =  -4831300.786 m     longitude   =  077 13 05.22836 W              |";
const std::string kZ = "|     Z =   4003876.145 m     ellipsoid height =   93.967   m               |";

TEST(CorsFile, OneBlockGivesACartesianThenAGeodeticRecord) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("cors_one_block.txt"), FileTypeCORS, callback);
  ASSERT_TRUE(run.verified);
  ASSERT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size(), 2u);
  EXPECT_TRUE(callback.messages.empty());
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);

  const TPointArrayUnit& xyz = run.records[0];
  const TPointArrayUnit& geo = run.records[1];
  // Three parts joined by semicolons: the station name, the position heading up to its epoch, and
  // the computation remark. The blanks inside the parts and the final line feed are kept, so
  // trimming them would break this comparison.
  const std::string comment =
      "GAITHERSBURG  ;                     ITRF2014 POSITION ;"
      " Computed in Jan., 2019 using data through gps week 1933.                  \n";
  for (const TPointArrayUnit* unit : {&xyz, &geo}) {
    EXPECT_EQ(unit->Name, "GAIT");
    // The file says ITRF2014, but the record must carry the one name used for ITRF headings.
    EXPECT_EQ(unit->SystemName, "ITRF96");
    EXPECT_EQ(unit->Comment, comment);
    // The flag is expected on the Cartesian record as well, although its third coordinate is Z and
    // not a height.
    EXPECT_TRUE(unit->Point.GetFlags() & GeoCoordPoint::kPointHeightGiven);
  }

  ASSERT_TRUE(xyz.Point.IsCartesian());
  // These values are read straight from decimal text, so they match to the last few bits. The
  // angles further down are calculated and need a tolerance.
  EXPECT_DOUBLE_EQ(xyz.Point.GetCoord(0), 1096038.029);
  EXPECT_DOUBLE_EQ(xyz.Point.GetCoord(1), -4831300.786);
  EXPECT_DOUBLE_EQ(xyz.Point.GetCoord(2), 4003876.145);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(xyz.Point.GetCoordFlags(d), 0u);
    // Three decimals in the row give 5 x 0.1^3 = 0.005 metres.
    EXPECT_NEAR(xyz.Precision[d], 0.005, kPrecisionTolerance);
  }
  EXPECT_EQ(xyz.ReferenceKind, TPointArrayUnit::kReferenceNone);

  ASSERT_TRUE(geo.Point.IsEllipsoidal());
  EXPECT_NEAR(geo.Point.GetCoord(0), Dms(39, 8, 0.29976), kAngleTolerance);
  // The digits "077" have no sign; the W behind them makes the longitude negative.
  EXPECT_NEAR(geo.Point.GetCoord(1), -Dms(77, 13, 5.22836), kAngleTolerance);
  EXPECT_DOUBLE_EQ(geo.Point.GetCoord(2), 93.967);
  EXPECT_EQ(geo.Point.GetCoordFlags(0), GeoCoordPoint::kCoordAngle);
  EXPECT_EQ(geo.Point.GetCoordFlags(1), GeoCoordPoint::kCoordAngle);
  EXPECT_EQ(geo.Point.GetCoordFlags(2), 0u);
  // Five decimals of a second give 5e-5 arc seconds, times about 30.92 metres per arc second, or
  // roughly 1.5 millimetres. The longitude uses the same factor, with no reduction for the
  // latitude.
  EXPECT_NEAR(geo.Precision[0], 5e-5 * kMetresPerArcSecond, kPrecisionTolerance);
  EXPECT_NEAR(geo.Precision[1], 5e-5 * kMetresPerArcSecond, kPrecisionTolerance);
  EXPECT_NEAR(geo.Precision[2], 0.005, kPrecisionTolerance);
  // Only the geodetic record carries the reference kind (the block names the ARP).
  EXPECT_EQ(geo.ReferenceKind, TPointArrayUnit::kReferenceAntennaReferencePoint);
}

// Three position blocks give six records in file order, Cartesian before geodetic. Two blocks
// belong to the first station and share its name while their datums differ, so a reader must not
// treat the name as unique.
TEST(CorsFile, SeveralBlocksAndStationsBehindCommentsAndVelocities) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("cors_several_blocks.txt"), FileTypeCORS, callback);
  ASSERT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size(), 6u);
  EXPECT_TRUE(callback.messages.empty());

  const struct {
    const char* name;
    const char* system;
    bool cartesian;
    uint32_t reference;
  } expected[] = {
      {"GAIT", "ITRF96", true, 0},  {"GAIT", "ITRF96", false, 2}, {"GAIT", "NAD83", true, 0},
      {"GAIT", "NAD83", false, 0},  {"SYDT", "ITRF96", true, 0},  {"SYDT", "ITRF96", false, 1},
  };
  // The reference kind is nonzero on geodetic rows alone, and the NAD83 block shows that a
  // geodetic record can also be without one.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(run.records[i].Name, expected[i].name) << i;
    EXPECT_EQ(run.records[i].SystemName, expected[i].system) << i;
    EXPECT_EQ(run.records[i].Point.IsCartesian(), expected[i].cartesian) << i;
    EXPECT_EQ(run.records[i].ReferenceKind, expected[i].reference) << i;
  }
  EXPECT_NEAR(run.records[3].Point.GetCoord(0), Dms(39, 8, 0.28060), kAngleTolerance);
  EXPECT_DOUBLE_EQ(run.records[3].Point.GetCoord(2), 95.293);
  // This station is south and east, so the signs are the reverse of the first station's: latitude
  // negative, longitude positive.
  EXPECT_NEAR(run.records[5].Point.GetCoord(0), -Dms(33, 52, 7.12345), kAngleTolerance);
  EXPECT_NEAR(run.records[5].Point.GetCoord(1), Dms(151, 12, 30.54321), kAngleTolerance);
  // Sixteen characters cover the name with its two trailing blanks, the semicolon and the first
  // two blanks of the position heading. They show that the comment starts with the new station's
  // name and not the previous one.
  EXPECT_EQ(run.records[5].Comment.substr(0, 16), "SYDNEY TEST  ;  ");
}

// A false result does not mean an empty list. The block before the malformed one has already added
// its two records, and callers still find them; the failing block adds neither of its own.
TEST(CorsFile, MalformedRowEndsTheParseAndKeepsEarlierRecords) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("cors_malformed_row.txt"), FileTypeCORS, callback);
  EXPECT_FALSE(run.parsed);
  ASSERT_EQ(run.records.size(), 2u);
  for (const TPointArrayUnit& unit : run.records) EXPECT_EQ(unit.SystemName, "ITRF96");
}

// Reaching the end of the file inside a comment block counts as a normal end, so no message is
// logged and the status stays ok. The next test shows the opposite for a position block.
TEST(CorsFile, CommentBlockRunningToTheEndEndsQuietly) {
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("cors_comment_to_end.txt"), FileTypeCORS, callback);
  EXPECT_TRUE(run.parsed);
  EXPECT_EQ(run.records.size(), 2u);
  EXPECT_TRUE(callback.messages.empty());
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);
}

// The X row is complete and its values could be read, yet no record may appear, because a block
// counts only once its three rows are there.
TEST(CorsFile, FileCutInsideAPositionBlockFailsWithTheMessage) {
  TempFile file(kHeading + kRule + "|  ITRF2014 POSITION (EPOCH 2010.0)  |\n| Computed.|\n" + kX + "\n");
  RecordingCallback callback;
  ParseRun run = RunParser(file.path(), FileTypeCORS, callback);
  EXPECT_FALSE(run.parsed);
  EXPECT_TRUE(run.records.empty());
  ASSERT_EQ(callback.messages.size(), 1u);
  // The text comes from the library's string table, so this also checks that the table is
  // registered and can be loaded.
  EXPECT_EQ(callback.messages[0].second, "Unexpected End of File");
}

struct DatumCase {
  const char* heading;
  // Empty means that the heading names no known datum; the block must still give its two records.
  const char* datum;
};

// Different ITRF realisations fall together under one name, and so do the NAD 83 spellings with
// underscore. Cutting at " (" leaves "NAD_83" from the first of those, but just "NAD" from "NAD
// (1983)", where the year is lost and no datum can be told.
TEST(CorsPositionHeading, NamesTheDatumCallersLookUp) {
  const DatumCase cases[] = {
      {"          ITRF2014 POSITION (EPOCH 2010.0)          ", "ITRF96"},
      {"          ITRF2008 POSITION (EPOCH 2005.0)          ", "ITRF96"},
      {"          ITRF00 POSITION (EPOCH 1997.0)            ", "ITRF96"},
      {"          NAD_83 (2011) POSITION (EPOCH 2010.0)     ", "NAD83"},
      {"          NAD_83(CORS96) POSITION (EPOCH 2002.0)    ", "NAD83"},
      {"          NAD 27 POSITION                           ", "NAD27"},
      {"          IGS08 POSITION (EPOCH 2005.0)             ", ""},
      // The realisation after " (" is cut away before the test.
      {"          NAD (1983) POSITION                       ", ""},
  };
  for (const DatumCase& c : cases) {
    TempFile file(CorsFile(c.heading, kX, kY, kZ));
    RecordingCallback callback;
    ParseRun run = RunParser(file.path(), FileTypeCORS, callback);
    ASSERT_TRUE(run.parsed) << c.heading;
    ASSERT_EQ(run.records.size(), 2u) << c.heading;
    EXPECT_EQ(run.records[0].SystemName, c.datum) << c.heading;
    EXPECT_EQ(run.records[1].SystemName, c.datum) << c.heading;
  }
}

struct RowCase {
  const char* what;
  std::string x, y, z;
};

// The heading is valid throughout, so the rows alone decide the outcome. A fault in the Z row must
// also discard the good X and Y rows before it, which keeps half-filled records out of the list.
// The cases cover units, labels, numbers, hemisphere letters, row order and a line that ends
// early.
TEST(CorsCoordinateRow, RowsThatDoNotReadCompletelyYieldNoRecord) {
  const std::string heading = "          ITRF2014 POSITION (EPOCH 2010.0)          ";
  const RowCase cases[] = {
      {"unit missing", "|     X =   1096038.029       latitude    =  39 08 00.29976 N |", kY, kZ},
      {"number missing", "|     X =   - m     latitude    =  39 08 00.29976 N |", kY, kZ},
      {"name differs", "|     X =   1096038.029 m     lat =  39 08 00.29976 N |", kY, kZ},
      {"equals missing", "|     X =   1096038.029 m     latitude    39 08 00.29976 N |", kY, kZ},
      {"hemisphere missing", "|     X =   1096038.029 m     latitude    =  39 08 00.29976   |", kY, kZ},
      {"seconds missing", "|     X =   1096038.029 m     latitude    =  39 08 N |", kY, kZ},
      {"longitude hemisphere", kX, "|     Y =  -4831300.786 m     longitude   =  077 13 05.22836 Q |", kZ},
      {"height unit", kX, kY, "|     Z =   4003876.145 m     ellipsoid height =   93.967   ft |"},
      {"rows swapped", kY, kX, kZ},
      {"row cut short", kX, kY, "|     Z =   4003876.145"},
  };
  for (const RowCase& c : cases) {
    TempFile file(CorsFile(heading, c.x, c.y, c.z));
    RecordingCallback callback;
    ParseRun run = RunParser(file.path(), FileTypeCORS, callback);
    // The file holds a single block, so a rejected row leaves nothing to fall back on and Parse
    // must answer false.
    EXPECT_FALSE(run.parsed) << c.what;
    EXPECT_TRUE(run.records.empty()) << c.what;
  }
}

struct PrecisionCase {
  std::string x_row;
  // Both expectations are in metres: the first for X, the second for the latitude after conversion
  // from arc seconds.
  double cartesian;
  double geodetic;
};

// Written zeros count as decimals: "1096038" is good to 5 metres and "1096038.0" to 0.5. For the
// latitude, "00.2" gives 0.5 arc seconds, about 15.5 metres, and "00" gives 5 arc seconds, about
// 155 metres.
TEST(CorsCoordinateRow, PrecisionFollowsTheDecimalsWritten) {
  const std::string heading = "          ITRF2014 POSITION (EPOCH 2010.0)          ";
  const PrecisionCase cases[] = {
      {kX, 0.005, 5e-5 * kMetresPerArcSecond},
      {"|     X =   1096038 m     latitude    =  39 08 00.2 N |", 5.0, 0.5 * kMetresPerArcSecond},
      {"|     X =   1096038.0 m     latitude    =  39 08 00 N |", 0.5, 5.0 * kMetresPerArcSecond},
  };
  for (const PrecisionCase& c : cases) {
    TempFile file(CorsFile(heading, c.x_row, kY, kZ));
    RecordingCallback callback;
    ParseRun run = RunParser(file.path(), FileTypeCORS, callback);
    // Must stop the test on failure, since the checks below index both records. Just the X row
    // varies, so index 0 is the one to compare.
    ASSERT_EQ(run.records.size(), 2u) << c.x_row;
    EXPECT_NEAR(run.records[0].Precision[0], c.cartesian, kPrecisionTolerance) << c.x_row;
    EXPECT_NEAR(run.records[1].Precision[0], c.geodetic, kPrecisionTolerance) << c.x_row;
  }
}

}  // namespace
