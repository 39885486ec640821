/*
 * Feeds the import broken, oversized and out-of-range input and checks three things: the result
 * code, what the project owns afterwards, and what the log says. A file that is refused must leave
 * the project empty and log the reason. A well-formed file with bad values must still commit,
 * losing just what those values touch.
 */
#include <chrono>

#include "exchangexml/import/tests/import_test_support.h"

namespace {

bool AnyLineHas(const std::vector<YString>& lines, const char* part) {
  for (const YString& line : lines)
    if (line.find(part) != YString::npos) return true;
  return false;
}

struct HostileCase {
  const char* name;
  std::string xml;
  // Words the file's log line holds: the verdict, and why.
  std::vector<std::string> words;
};

// The cases share one project and one log, so anything a refused file left behind would also fail
// the cases after it.
TEST_F(ImportTest, HostileAndBrokenFilesAreRefusedSayingWhyAndLeaveTheProjectAlone) {
  // Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1,000 and d
  // 10,000, so Name would grow to 100,000. The log line is expected to name a, the first entity
  // declared.
  const std::string laughs =
      "<!DOCTYPE RData [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
      "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]>"
      "<RData status='Updated'><Point id='1' Name='&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'/></RData>";
  const std::string site = "<RData status='Updated'><Point id='1' Name='P1' N='1' E='2'/><Point id='2' Name='P2'/>";
  // The declaration ends the first line of the file; a line break after it.
  const HostileCase cases[] = {
      {"external entity",
       "<!DOCTYPE RData [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><RData status='Updated'>"
       "<Point id='1' Name='&x;'/></RData>",
       {"is refused as unsafe: ", "line 1, column ", "declares the entity \"x\"", "entity declarations are refused"}},
      {"entity bomb", laughs, {"is refused as unsafe: ", "the entity \"a\""}},
      {"document type", "<!DOCTYPE RData SYSTEM 'rdata.dtd'><RData status='Updated'/>",
       {"is refused as unsafe: ", "document type declaration"}},
      {"truncated file", site.substr(0, site.size() - 7),
       {"is not well-formed: ", "line 1, column 119: ", "mandates value for attribute Name"}},
      {"mismatched tags", "\n<RData status='Updated'>\n  <Point id='1' Name='P1'></Layer>\n</RData>",
       {"is not well-formed: ", "line 3, column ", "Opening and ending tag mismatch: Point line 3 and Layer"}},
      {"undeclared entity", "<RData status='Updated'><Point id='1' Name='&nbsp;'/></RData>",
       {"is not well-formed: ", "Entity 'nbsp' not defined"}},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t lines_before = LogLines().size();
    const auto start = std::chrono::steady_clock::now();
    const ImportRun run = ImportText(c.xml);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(run.executed, S_OK);
    EXPECT_TRUE(Owned(project.Get()).empty());
    const std::vector<YString> lines = LogLines();
    // A refused file must add exactly one line, which also makes lines.back() below the line that
    // belongs to this case.
    ASSERT_EQ(lines.size(), lines_before + 1) << ::testing::PrintToString(lines);
    for (const std::string& word : c.words) EXPECT_NE(lines.back().find(word), YString::npos) << lines.back();
  }
}

// An attribute longer than the parser takes refuses the file saying why,
// and leaves the project as it was; one below that limit but far longer than
// any real value is read whole. How fast either goes is measured by
// bench_exchange_xml (ImportHugeAttribute), not here.
TEST_F(ImportTest, AHugeAttributeIsReadWholeOrRefusedSayingWhy) {
  constexpr size_t kParserLimit = 10'000'000;  // libxml2's XML_MAX_TEXT_LENGTH, without XML_PARSE_HUGE
  const std::string over(kParserLimit + 1, 'A');
  const ImportRun refused = ImportText("<RData status='Updated'><Point id='1' Name='" + over + "'/></RData>");
  EXPECT_NE(refused.executed, S_OK);
  EXPECT_TRUE(Owned(project.Get()).empty());
  EXPECT_TRUE(AnyLineHas(LogLines(), "longer than the parser's limit")) << ::testing::PrintToString(LogLines());

  const std::string name(1u << 20, 'B');
  const ImportRun read = ImportText("<RData status='Updated'><Point id='1' Name='" + name + "'/></RData>");
  ASSERT_EQ(read.executed, S_OK);
  // Both imports go into the same project, so a count of one also shows that the refused file
  // added no point.
  ASSERT_EQ(Owned(project.Get(), &CLSID_HostPoint).size(), 1u);
  const YString got = Text(Owned(project.Get(), &CLSID_HostPoint)[0].Get(), 1);
  // Comparing inside EXPECT_TRUE makes a failure print the two lengths, where EXPECT_EQ would
  // print both strings of about a million characters.
  EXPECT_TRUE(got == name) << "read " << got.size() << " of " << name.size() << " characters";
}

// The names tried are a path upwards, an absolute path, a subfolder, a bare parent and a drive
// path. The image for sub/p.jpg is left out too, although that path stays below the folder.
TEST_F(ImportTest, APictureOutsideTheFilesFolderIsLeftOutWithALogLine) {
  const char* refused[] = {"../../x", "/etc/passwd", "sub/p.jpg", "..", "C:\\x.jpg"};
  std::string points;
  int id = 10;
  for (const char* file_id : refused) {
    points += "<Point id='" + std::to_string(id) + "' Name='P'><Image id='" + std::to_string(id + 1) + "' FileId='" +
              file_id + "'/></Point>";
    id += 2;
  }
  ASSERT_EQ(ImportText("<RData status='Updated'>" + points + "</RData>").committed, S_OK);
  // Losing the picture must not cost the point that holds it.
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostPoint).size(), 5u);
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostImage).empty());
  EXPECT_TRUE(AnyLineHas(LogLines(), "../../x"));
}

// The id 99999999999 exceeds the largest 32-bit handle, 4,294,967,295, so that point is dropped
// whole. On the other point, a bad value costs just its own attribute.
TEST_F(ImportTest, NumbersThatOverflowReadAsAbsentAndTheRestImports) {
  const ImportRun run = ImportText(
      "<RData status='Updated'>"
      "<Point id='99999999999' Name='Lost'/>"
      "<Point id='5' Name='Kept' Color='123456789ab' Type='design' N='1e999' E='2' Elev='nan'/>"
      "<Layer Name='L' Width='99999999999999' Color='-99999999999'/>"
      "</RData>");
  ASSERT_EQ(run.committed, S_OK);
  const auto points = Owned(project.Get(), &CLSID_HostPoint);
  ASSERT_EQ(Names(points), (std::vector<YString>{"Kept"})) << "an id that does not fit names no object";
  EXPECT_EQ(GetPropertyULong(points[0].Get(), 14), 0x20u);
  EXPECT_EQ(points[0]->IsValidProperty(22), S_OK) << "colour read as absent: the default is written";
  EXPECT_TRUE(AnyLineHas(LogLines(), "out of range"));
}

TEST_F(ImportTest, AnOutOfRangeValueIsToldOfOnceHoweverOftenItIsRead) {
  // The importers read "status" in each of their three passes and once
  // more inside the point; the user reads of each bad value once.
  const ImportRun run = ImportText(
      "<RData status='Updated'>"
      "<Point id='5' Name='A' status='99999999999' Color='123456789ab'/>"
      "<Point id='6' Name='B' status='99999999999'/>"
      "<GPS id='7' Type='base' status='99999999999' AntHt='1e999'/>"
      "</RData>");
  ASSERT_EQ(run.committed, S_OK);
  size_t status_lines = 0, colour_lines = 0, height_lines = 0;
  for (const YString& line : LogLines()) {
    status_lines += line.find("\"status\"") != YString::npos ? 1 : 0;
    colour_lines += line.find("\"Color\"") != YString::npos ? 1 : 0;
    height_lines += line.find("\"AntHt\"") != YString::npos ? 1 : 0;
  }
  // Three elements carry the same bad status text, so a value is reported once per element: three
  // lines, not one for the shared text and not one for each pass.
  EXPECT_EQ(status_lines, 3u) << ::testing::PrintToString(LogLines());
  EXPECT_EQ(colour_lines, 1u) << ::testing::PrintToString(LogLines());
  EXPECT_EQ(height_lines, 1u) << ::testing::PrintToString(LogLines());
}

}  // namespace
