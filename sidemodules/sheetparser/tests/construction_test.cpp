// Opening files, the callback contract, file-kind detection and line reads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sidemodules/sheetparser/tests/parser_test_support.h"

namespace {

using namespace sheetparser_test;

// Binary mode keeps the line ends as they are stored, which the conversion in WithCrLf depends on.
// A file that cannot be opened yields an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Expects text with bare line feeds. A line end that already had a carriage return would get a
// second one, and the parser drops just the one directly before the line feed.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The cases stop the constructor at different points: the open fails, the kind is none, or the
// first read finds nothing. In none of them is a first line read, so Verify and Parse both refuse
// to run.
TEST(ParserConstruction, UnreadableInputFailsAndLeavesVerifyAndParseFalse) {
  TempFile empty("");
  struct Case {
    std::string path;
    TFileType type;
  } cases[] = {
      {"/nonexistent/sheet.txt", FileTypeNGS},
      {DataPath("datasheet_one_station.txt"), FileTypeNone},
      {empty.path(), FileTypeNGS},
      {empty.path(), FileTypeCORS},
  };
  for (const Case& c : cases) {
    RecordingCallback callback;
    {
      TNGSFilter filter(c.path, c.type, &callback);
      EXPECT_EQ(callback.status(), TParserCallBack::kStatusFailed) << c.path;
      EXPECT_EQ(callback.progress, 0) << c.path;
      EXPECT_FALSE(filter.Verify()) << c.path;
      EXPECT_FALSE(filter.Parse()) << c.path;
      EXPECT_EQ(filter.GetSize(), 0) << c.path;
    }
    // The inner scope has destroyed the filter by now. Its destructor reports 100 even when the
    // file was never opened, so a progress display finishes after a failure too.
    EXPECT_EQ(callback.progress, 100) << c.path;
  }
}

TEST(ParserConstruction, ReadableFileReportsOkAndProgressRunsFromZeroToHundred) {
  RecordingCallback callback;
  {
    TNGSFilter filter(DataPath("datasheet_one_station.txt"), FileTypeNGS, &callback);
    EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);
    EXPECT_EQ(callback.progress, 0);
    EXPECT_TRUE(filter.Verify());
    EXPECT_TRUE(filter.Parse());
    // Parsing does not move the progress value; it stays at the constructor's 0 until the
    // destructor runs.
    EXPECT_EQ(callback.progress, 0);
  }
  EXPECT_EQ(callback.progress, 100);
  EXPECT_TRUE(callback.messages.empty());
}

// The file itself is readable. Verify and Parse refuse because they need a callback to report
// through, and the constructor and destructor must both cope with the null pointer.
TEST(ParserConstruction, NullCallbackMakesVerifyAndParseFalse) {
  for (TFileType type : {FileTypeNGS, FileTypeCORS}) {
    TNGSFilter filter(DataPath("cors_one_block.txt"), type, nullptr);
    EXPECT_FALSE(filter.Verify());
    EXPECT_FALSE(filter.Parse());
    EXPECT_EQ(filter.GetSize(), 0);
  }
}

TEST(ParserConstruction, CallbackWithoutProgressLocationParses) {
  RecordingCallback callback(/*with_progress=*/false);
  ParseRun run = RunParser(DataPath("cors_one_block.txt"), FileTypeCORS, callback);
  EXPECT_TRUE(run.verified);
  EXPECT_TRUE(run.parsed);
  EXPECT_EQ(run.records.size(), 2u);
  // Neither the constructor's 0 nor the destructor's 100 may reach the field when the callback
  // offers no progress target.
  EXPECT_EQ(callback.progress, -1);
}

struct FirstLineCase {
  const char* line;
  bool is_cors;
};

// Verify wants at least 11 leading blanks, then a name, then "(" and ")" in that order. In "A (B)"
// behind 11 blanks the name stands at 11, "(" at 13 and ")" at 15, so it passes.
TEST(FileKindCheck, CorsNeedsACentredNameWithIdentifier) {
  const FirstLineCase cases[] = {
      {"                              GAITHERSBURG (GAIT)\n", true},
      {"           A (B)\n", true},   // 11 leading blanks
      {"          A (B)\n", false},   // 10
      {"           (B) A\n", false},  // no name before the "("
      {"           A )B(\n", false},  // ")" before "("
      {"           A (B\n", false},
      {"           A B)\n", false},
      {"            \n", false},
      {" The NGS Data Sheet\n", false},
  };
  for (const FirstLineCase& c : cases) {
    // The constructor has already read the heading line, and Verify judges that line alone; the
    // second line has no influence.
    TempFile file(std::string(c.line) + "more\n");
    RecordingCallback callback;
    TNGSFilter filter(file.path(), FileTypeCORS, &callback);
    EXPECT_EQ(filter.Verify(), c.is_cors) << c.line;
  }
}

TEST(FileKindCheck, DatasheetIsTakenAsGivenAndAnyOtherKindIsCheckedAsCors) {
  RecordingCallback callback;
  TNGSFilter datasheet(DataPath("cors_one_block.txt"), FileTypeNGS, &callback);
  // A CORS file passes here because Verify accepts the datasheet kind without looking at the line.
  EXPECT_TRUE(datasheet.Verify());
  // An unknown non-zero kind is checked and then parsed as a CORS file.
  TNGSFilter other(DataPath("cors_one_block.txt"), static_cast<TFileType>(7), &callback);
  // Verify must come before Parse for such a kind: it sets the kind to CORS, and without that
  // Parse would match neither reader and return false.
  EXPECT_TRUE(other.Verify());
  EXPECT_TRUE(other.Parse());
  EXPECT_EQ(other.GetSize(), 2);
}

TEST(LineReading, CarriageReturnLineFeedReadsLikeLineFeed) {
  for (const char* name : {"datasheet_several_stations.txt", "cors_several_blocks.txt"}) {
    TFileType type = std::string(name).starts_with("cors") ? FileTypeCORS : FileTypeNGS;
    RecordingCallback plain_callback;
    ParseRun plain = RunParser(DataPath(name), type, plain_callback);
    TempFile crlf(WithCrLf(ReadWhole(DataPath(name))));
    RecordingCallback crlf_callback;
    ParseRun converted = RunParser(crlf.path(), type, crlf_callback);
    ASSERT_TRUE(plain.parsed) << name;
    ASSERT_TRUE(converted.parsed) << name;
    ASSERT_EQ(plain.records.size(), converted.records.size()) << name;
    for (size_t i = 0; i < plain.records.size(); ++i) {
      EXPECT_EQ(plain.records[i].Name, converted.records[i].Name);
      EXPECT_EQ(plain.records[i].Comment, converted.records[i].Comment);
      for (int d = 0; d < 3; ++d) {
        // Exact equality is intended: both runs read the same digits, so even the last bit must
        // agree.
        EXPECT_EQ(plain.records[i].Point.GetCoord(d), converted.records[i].Point.GetCoord(d));
      }
    }
  }
}

TEST(LineReading, OverlongLinesArriveInPiecesWithoutOverrun) {
  // A designation of 600 characters: the reader splits it, the designation
  // keeps the first piece and the rest is read as further lines.
  std::string designation(600, 'Q');
  std::string sheet = ReadWhole(DataPath("datasheet_one_station.txt"));
  const std::string marker = "DESIGNATION -  SMITH";
  size_t at = sheet.find(marker);
  // Without this check a changed data file would make the replace below throw instead of failing
  // with a clear message.
  ASSERT_NE(at, std::string::npos);
  sheet.replace(at, marker.size(), "DESIGNATION -  " + designation);
  TempFile file(sheet);
  RecordingCallback callback;
  ParseRun run = RunParser(file.path(), FileTypeNGS, callback);
  ASSERT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size(), 1u);
  // One read holds 254 characters and the designation starts at column 24, so 230 of the 600
  // characters fit in the first piece.
  EXPECT_EQ(run.records[0].Comment.substr(0, run.records[0].Comment.find(';')), std::string(254 - 24, 'Q'));
  // The leftover pieces hold a Q in the columns tested for field names, so they are passed over
  // and the identifier line behind them is still found.
  EXPECT_EQ(run.records[0].Name, "KV0001");
}

}  // namespace
