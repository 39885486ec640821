// The progress a surveyor sees while kvhost imports a large exchange file
// with standard error no terminal: the import's line moves while the file
// is read and its elements are walked, and the step that adds what was read
// to the job has a line of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::AsExchangeFile;
using kvhost_test::CommandOutput;
using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;

// Enough points that the import takes about a second under the
// sanitizers, and its line passes several tenths.
constexpr int kExchangePoints = 4000;

// A whole exchange file: a layer, two codes, coded points with positions
// and a GPS vector to every tenth point from a base.
std::string CodedPointsFile(int points) {
  std::string xml =
      "<?xml version='1.0' encoding='UTF-16'?>\n<RData status='Updated' Name='many.kvp'>\n"
      "<Layer status='New' id='2' Name='Survey'/>\n"
      "<Code status='New' id='3' Name='Tree' Layer='Survey' Code='TREE'/>\n"
      "<Code status='New' id='4' Name='Fence' Layer='Survey' Code='FENCE'/>\n"
      "<Point id='5' Name='BASE' System='WGS84' Lat='45.5' Lon='-122.25' EllHt='30'/>\n"
      "<GPS id='6' Type='base' Antenna='TRM' AntHt='1.5' AntHtType='vertical' Point='5'/>\n";
  for (int i = 0; i < points; ++i) {
    const std::string code = i % 3 == 0 ? "TREE" : "FENCE";
    const std::string n = std::to_string(i);
    xml += "<Point id='" + std::to_string(100 + i) + "' System='WGS84' Name='P" + n + "' Lat='45.5" +
           std::to_string(i % 1000) + "' Lon='-122.25" + std::to_string(i / 1000) + "' EllHt='30' Layer='Survey'>\n"
           "<Code String='" + code + " " + n + "' Code='" + code + "'/>\n</Point>\n";
  }
  for (int k = 0; k < points / 10; ++k)
    xml += "<GPS id='" + std::to_string(100 + points + k) +
           "' Type='topo' Base='6' Antenna='TRM' AntHt='2' AntHtType='vertical' DX='" + std::to_string(100 + k) +
           "' DY='-20.25' DZ='3.125' SX='0.25' SY='0.5' SZ='0.75' SolutionType='fixed,L1L2' Point='" +
           std::to_string(100 + (k * 10 + 1) % points) + "'/>\n";
  return AsExchangeFile(xml + "</RData>\n");
}

struct ProgressLine {
  std::string status;
  int percent;
};

// The "kvhost: STATUS: N%" lines of standard error.
std::vector<ProgressLine> ProgressLinesOf(const std::string& err) {
  std::vector<ProgressLine> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.rfind(": ");
    if (line.rfind("kvhost: ", 0) != 0 || line.empty() || line.back() != '%' || colon == std::string::npos) continue;
    lines.push_back({line.substr(8, colon - 8), std::stoi(line.substr(colon + 2))});
  }
  return lines;
}

TEST(KvhostImportProgress, AnExchangeImportMovesWhileItReadsAndWalksItsElements) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  scratch.WriteFile("many.xml", CodedPointsFile(kExchangePoints));
  const Outcome o = scratch.Run("import --filter Korvel.ExchangeXMLImport many.xml --save many.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  ASSERT_TRUE(Has(o.out, " " + std::to_string(kExchangePoints + 1) + " Point")) << o.out;

  std::vector<int> importing;
  std::vector<std::string> statuses;
  for (const ProgressLine& line : ProgressLinesOf(o.err)) {
    if (statuses.empty() || statuses.back() != line.status) statuses.push_back(line.status);
    if (line.status == "Importing many.xml") importing.push_back(line.percent);
  }
  // Read, walked, added to the job, saved: each step in its own line.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Importing many.xml", "Adding many.xml to the job", "Saving many.kvp"}))
      << o.err;
  ASSERT_GE(importing.size(), 2u) << o.err;
  EXPECT_EQ(importing.front(), 0) << o.err;
  EXPECT_EQ(importing.back(), 100) << o.err;
  // Lines in between, in order: the surveyor sees the import move.
  int between = 0;
  for (size_t i = 0; i < importing.size(); ++i) {
    if (i > 0) EXPECT_GT(importing[i], importing[i - 1]) << o.err;
    if (importing[i] > 0 && importing[i] < 100) ++between;
  }
  EXPECT_GE(between, 3) << o.err;
}

// The RINEX import reads each file on its worker and adds it to the job in
// its commit: the reading's line ends at 100 % before the adding's starts,
// as the exchange import's does.
TEST(KvhostImportProgress, ARinexImportEndsItsReadingAtAHundredBeforeAddingIt) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const std::vector<std::string> files = {kvhost_test::kSampleGnss + "07590920.05o",
                                          kvhost_test::kSampleGnss + "30400920.05o"};
  const Outcome o =
      scratch.Run("import --filter Korvel.RinexImport.1 " + files[0] + " " + files[1] + " --save pair.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const std::vector<ProgressLine> lines = ProgressLinesOf(o.err);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto adding = std::find_if(lines.begin(), lines.end(), [&](const ProgressLine& line) {
      return line.status == "Adding " + file + " to the job";
    });
    ASSERT_NE(adding, lines.begin()) << o.err;
    ASSERT_NE(adding, lines.end()) << o.err;
    const ProgressLine& read = *(adding - 1);
    EXPECT_EQ(read.status, "Importing " + file) << o.err;
    EXPECT_EQ(read.percent, 100) << o.err;
  }
}

// With the processing module registered, its agent filters the occupations
// of an imported file in a session of its own, which kvhost waits for: the
// session's export ("Filtering data", half of its work) and its filtering
// each end their line at 100 %, however little they said before they ended,
// as every piece of work kvhost shows does.
TEST(KvhostImportProgress, TheOccupationFilterOfARinexImportEndsItsLinesAtAHundred) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  if (!scratch.Register("processing")) GTEST_SKIP() << "the processing module is not built";
  const Outcome o =
      scratch.Run("import --filter Korvel.RinexImport.1 " + kvhost_test::kSampleGnss + "07590920.05o --save one.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const std::vector<ProgressLine> lines = ProgressLinesOf(o.err);
  // The lines between the adding of the file and the saving of the job are
  // the filter's.
  const auto adding = std::find_if(lines.begin(), lines.end(), [](const ProgressLine& line) {
    return line.status.rfind("Adding ", 0) == 0;
  });
  const auto saving = std::find_if(lines.begin(), lines.end(), [](const ProgressLine& line) {
    return line.status == "Saving one.kvp";
  });
  ASSERT_NE(adding, lines.end()) << o.err;
  ASSERT_NE(saving, lines.end()) << o.err;
  std::vector<ProgressLine> filter(adding + 1, saving);
  while (!filter.empty() && filter.front().status == adding->status) filter.erase(filter.begin());
  ASSERT_FALSE(filter.empty()) << o.err;
  EXPECT_EQ(filter.front().status, "Filtering data") << o.err;
  // Each status the filter went through ends at 100 %, the export's
  // "Filtering data" as much as the last.
  for (size_t i = 0; i < filter.size(); ++i)
    if (i + 1 == filter.size() || filter[i + 1].status != filter[i].status)
      EXPECT_EQ(filter[i].percent, 100) << filter[i].status << "\n" << o.err;
}

}  // namespace

namespace {

// The terminal's line of a surveyor whose folders have long names in her
// own script: on a terminal of 40 or 80 columns, or of a width only COLUMNS
// tells, each redraw stays within one line of the terminal (a line that
// wraps leaves its first part behind at every redraw), and a name cut to
// fit is cut between letters. The terminal is a real one, `script`'s, its
// width set by stty; an outside judge reads what it showed.
TEST(KvhostImportProgress, TheTerminalLineFitsTheTerminalAndCutsBetweenLetters) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  const auto times = [](const std::string& word, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += word;
    return text;
  };
  // 100 Greek letters, 100 German ones, 60 Chinese ones (120 columns), 100
  // ASCII ones: each a folder a new job is saved in.
  const std::string folders[] = {times("Οριόσημο_Β", 10), times("Größe_Süd_", 10), times("测量点北京站已关闭了", 6),
                                 times("boundary_N", 10)};
  const std::string judge = std::string(KV_TEST_DATA_DIR) + "/../tools/kvhost/tests/terminal_lines.py";
  const struct {
    const char* stty;
    const char* columns_variable;
    int columns;
  } terminals[] = {{"cols 40", "", 40}, {"cols 80", "", 80}, {"cols 0", "COLUMNS=40", 40}};
  int n = 0;
  for (const std::string& folder : folders) {
    std::filesystem::create_directory(scratch.Path(folder));
    for (const auto& terminal : terminals) {
      // The Greek folder on every terminal, the others on the narrow one.
      if (terminal.columns != 40 || *terminal.columns_variable != '\0')
        if (folder != folders[0]) continue;
      SCOPED_TRACE(folder + " " + terminal.stty + " " + terminal.columns_variable);
      const std::string run = "run-" + std::to_string(++n);
      scratch.WriteFile(run + ".sh", "stty " + std::string(terminal.stty) + " rows 24\n"
                                     "exec env HOME=" + Quote(scratch.dir()) + " XDG_DATA_HOME=" + Quote(scratch.dir()) + " " +
                                     terminal.columns_variable + " " + KV_BUILD_DIR_PATH +
                                     "/bin/kvhost --registry registry.reg project new " +
                                     Quote(folder + "/" + run + ".kvp") + " --point P1 > " + run + ".out\n");
      const std::string shown = CommandOutput("cd " + Quote(scratch.dir()) + " && script -qec 'sh " + run +
                                              ".sh' /dev/null > " + run + ".typescript < /dev/null; echo exit $?");
      EXPECT_EQ(shown, "exit 0\n");
      ASSERT_TRUE(std::filesystem::exists(scratch.Path(folder + "/" + run + ".kvp"))) << "the job was saved";
      const std::string judged = CommandOutput("/usr/bin/python3 " + judge + " " +
                                               Quote(scratch.Path(run + ".typescript")) + " " +
                                               std::to_string(terminal.columns) + " 2>&1");
      EXPECT_EQ(judged.rfind("lines ", 0), 0u) << judged << kvhost_test::ReadWholeFile(scratch.Path(run + ".typescript"));
      // Its lines drew the bar: there was something to judge.
      EXPECT_FALSE(Has(judged, " bars 0\n")) << judged;
    }
  }
}

}  // namespace
