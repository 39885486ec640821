// RTKLIB's tools judge the export from outside: convbin rewrites the sample
// files and our exports to RINEX 3.04 with identical observation bodies,
// and rnx2rtkp solves the exported pair exactly as it solves the originals.
#include <gtest/gtest.h>

#include "platform/gnssraw/rinex_writer.h"
#include "platform/gnssraw/tests/gnss_test_support.h"

namespace kv::gnssraw {
namespace {

using testing::MustRead;
using testing::ReadFile;
using testing::RequireTool;
using testing::RunTool;
using testing::Sample;
using testing::TestData;
using testing::TemporaryFolder;
using testing::WriteFile;

constexpr int64_t kSessionStart = 1316 * 604800ll + 6 * 86400ll;
const TimeWindow kWholeSession{{kSessionStart, 0}, {kSessionStart + 3600, 0}};

std::string Export(const RinexStore& store) {
  ObservationExportOptions options;
  options.markerName = store.header.markerName;
  options.antennaDeltaHEN = store.header.antennaDeltaHEN;
  const ExportWindow windows[] = {{kWholeSession, {}}};
  return WriteObservationText(store, windows, options);
}

// convbin's RINEX 3.04 body of a file written into `folder`.
std::string ConvbinBody(const std::string& convbin, const TemporaryFolder& folder, const std::string& name,
                        const std::string& text) {
  WriteFile(folder.Path() / name, text);
  const std::string out = name + ".304";
  EXPECT_EQ(RunTool({convbin, "-r", "rinex", "-v", "3.04", "-o", out, name}, folder.Path(),
                    folder.Path() / (name + ".log")),
            0)
      << ReadFile(folder.Path() / (name + ".log"));
  return testing::BodyAfterHeader(ReadFile(folder.Path() / out));
}

TEST(OutsideToolsJudgeExport, ConvbinFindsTheSameObservationBodies) {
  const std::string convbin = RequireTool("convbin");
  ASSERT_FALSE(convbin.empty());
  for (const char* name : {"07590920.05o", "30400920.05o"}) {
    SCOPED_TRACE(name);
    const NamedText original = Sample(name);
    const auto store = MustRead({original, {}});
    ASSERT_TRUE(store);
    TemporaryFolder folder;
    const std::string expected = ConvbinBody(convbin, folder, "original.05o", original.text);
    const std::string exported = ConvbinBody(convbin, folder, "exported.05o", Export(*store));
    EXPECT_GT(std::count(expected.begin(), expected.end(), '>'), 119);
    EXPECT_TRUE(expected == exported) << "convbin's bodies differ";
  }
}

std::vector<std::string> SolutionLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text[start] != '%') lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(OutsideToolsJudgeExport, Rnx2rtkpSolvesTheExportedPairAsTheOriginals) {
  const std::string rnx2rtkp = RequireTool("rnx2rtkp");
  ASSERT_FALSE(rnx2rtkp.empty());
  const auto base = MustRead({Sample("07590920.05o"), {Sample("07590920.05n")}});
  const auto rover = MustRead({Sample("30400920.05o"), {}});
  ASSERT_TRUE(base && rover);
  const auto navigation = WriteNavigationTexts(*base);
  ASSERT_EQ(navigation.size(), 1u);
  TemporaryFolder folder;
  for (const char* name : {"07590920.05o", "30400920.05o", "07590920.05n"})
    WriteFile(folder.Path() / name, Sample(name).text);
  // rnx2rtkp tells observation from navigation files by their extension
  // only; it reads nothing from a ".rxd" file.
  WriteFile(folder.Path() / "base1.obs", Export(*base));
  WriteFile(folder.Path() / "rover1.obs", Export(*rover));
  WriteFile(folder.Path() / ("base1" + navigation[0].suffix), navigation[0].text);
  const auto log = folder.Path() / "rnx2rtkp.log";
  ASSERT_EQ(RunTool({rnx2rtkp, "-p", "3", "-o", "original.pos", "30400920.05o", "07590920.05o", "07590920.05n"},
                    folder.Path(), log),
            0)
      << ReadFile(log);
  ASSERT_EQ(RunTool({rnx2rtkp, "-p", "3", "-o", "exported.pos", "rover1.obs", "base1.obs", "base1.nav"},
                    folder.Path(), log),
            0)
      << ReadFile(log);
  const auto expected = SolutionLines(ReadFile(folder.Path() / "original.pos"));
  const auto exported = SolutionLines(ReadFile(folder.Path() / "exported.pos"));
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(expected, exported);
}

// The same for RINEX 3: convbin's 3.04 copies of the pair, exported by us
// as 3.04 with one mixed 3.04 navigation file written from the 2.10 one.
TEST(OutsideToolsJudgeExport, Rnx2rtkpSolvesExportedRinex3AsItsSource) {
  const std::string rnx2rtkp = RequireTool("rnx2rtkp");
  const std::string convbin = RequireTool("convbin");
  ASSERT_FALSE(rnx2rtkp.empty() || convbin.empty());
  TemporaryFolder folder;
  const auto log = folder.Path() / "tools.log";
  WriteFile(folder.Path() / "07590920.05o", Sample("07590920.05o").text);
  WriteFile(folder.Path() / "07590920.05n", Sample("07590920.05n").text);
  WriteFile(folder.Path() / "rover3.obs", TestData("30400920-by-convbin-3.04.obs").text);
  ASSERT_EQ(RunTool({convbin, "-r", "rinex", "-v", "3.04", "-o", "base3.obs", "07590920.05o"}, folder.Path(), log), 0)
      << ReadFile(log);
  const auto base = MustRead({{"base3.obs", ReadFile(folder.Path() / "base3.obs")}, {Sample("07590920.05n")}});
  const auto rover = MustRead({TestData("30400920-by-convbin-3.04.obs"), {}});
  ASSERT_TRUE(base && rover);
  ASSERT_EQ(base->header.versionMajor, 3);
  const auto navigation = WriteNavigationTexts(*base);
  ASSERT_EQ(navigation.size(), 1u);
  WriteFile(folder.Path() / "base1.obs", Export(*base));
  WriteFile(folder.Path() / "rover1.obs", Export(*rover));
  WriteFile(folder.Path() / "base1.nav", navigation[0].text);
  ASSERT_EQ(RunTool({rnx2rtkp, "-p", "3", "-o", "source.pos", "rover3.obs", "base3.obs", "07590920.05n"},
                    folder.Path(), log),
            0)
      << ReadFile(log);
  ASSERT_EQ(RunTool({rnx2rtkp, "-p", "3", "-o", "exported.pos", "rover1.obs", "base1.obs", "base1.nav"},
                    folder.Path(), log),
            0)
      << ReadFile(log);
  const auto expected = SolutionLines(ReadFile(folder.Path() / "source.pos"));
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(expected, SolutionLines(ReadFile(folder.Path() / "exported.pos")));
}

}  // namespace
}  // namespace kv::gnssraw
