#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/proccore/proccore.h"
#include "platform/proccore/rinex_observation_facts.h"
#include "platform/rxd/rxd_file.h"
#include "platform/text/utf8_letters.h"
#include "platform/proccore/tests/real_tool.h"
#include "platform/proccore/tests/recording_writer.h"
#include "platform/proccore/tests/sample_epochs.h"
#include "platform/proccore/tests/task_fixtures.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace kvproccore {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::DayTime;
using testing::ReadWholeFile;
using testing::SampleFile;
using testing::TaskTextOf;
using testing::TempFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RunTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetResultWriterFactory(testing::RecordingWriter::Factory());
    SetObservationFacts(nullptr);
  }
  void TearDown() override {
    unsetenv("KV_RNX2RTKP");
    SetResultWriterFactory({});
    SetObservationFacts(nullptr);
  }

  // The static task of the sample pair (0759 base, 3040 rover) over
  // the given observation files.
  std::string SamplePairTask(const std::string& base_file, const std::string& rover_file, int cpus) {
    return TaskTextOf({
        {"[JOB]", "Name=sample", "Type=1", "NumCPUs=" + std::to_string(cpus), "MinElevation=15", "GPS=1",
         "GLONASS=0", "Meteo.Mode=1", "Meteo.Temperature=20.000000", "Meteo.TropoModel=0", "Meteo.EstimateTropo=0",
         "NumFiles=2", "NumPoints=2", "NumOccups=2", "NumAntennas=0", "NumVectors=1", "ResultPath=" + ResultPath(),
         "ProcessMode=Auto"},
        {"[FILE:1]", "Name=" + base_file},
        {"[FILE:2]", "Name=" + rover_file},
        {"[POINT:1]", "Name=0759"},
        {"[POINT:2]", "Name=3040"},
        {"[OCCUP:1]", "Name=0759", "Point=1", "File=1", "Start=" + DayTime(0, 0, 0),
         "End=" + DayTime(0, 59, 30, 5)},
        {"[OCCUP:2]", "Name=3040", "Point=2", "File=2", "Start=" + DayTime(0, 0, 0),
         "End=" + DayTime(0, 59, 29, 996)},
        {"[VECTOR:1]", "Points=1,2", "Occup=1,2"},
    });
  }

  // A fake rnx2rtkp: a shell script run with the core's arguments ("$4" is
  // the solution file's name) in the run folder.
  void FakeTool(const std::string& body) {
    const std::string path = folder_.File("fake-rnx2rtkp", "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    setenv("KV_RNX2RTKP", path.c_str(), 1);
  }

  std::string ResultPath() const { return (folder_.path() / "res_static.rxd").string(); }

  // A static task of `vectors` vectors, all from point 1, over data files
  // with navigation records beside them.
  std::string StaticTask(int vectors, int cpus) {
    const int points = vectors + 1;
    testing::TaskTextOf({});
    std::vector<std::vector<std::string>> sections = {
        {"[JOB]", "Name=fake", "Type=1", "NumCPUs=" + std::to_string(cpus), "MinElevation=15", "GPS=1",
         "GLONASS=0", "NumFiles=" + std::to_string(points), "NumPoints=" + std::to_string(points),
         "NumOccups=" + std::to_string(points), "NumAntennas=0", "NumVectors=" + std::to_string(vectors),
         "ResultPath=" + ResultPath(), "ProcessMode=L1 & L2"}};
    for (int i = 1; i <= points; ++i) {
      const std::string n = std::to_string(i);
      folder_.File(n + ".nav",
                   "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
                   "                                                            END OF HEADER\n"
                   " 1 05  4  2  0  0  0.0 0.0 0.0 0.0\n");
      sections.push_back({"[FILE:" + n + "]", "Name=" + folder_.File(n + ".rxd")});
    }
    for (int i = 1; i <= points; ++i) sections.push_back({"[POINT:" + std::to_string(i) + "]", "Name=P" + std::to_string(i)});
    for (int i = 1; i <= points; ++i) {
      const std::string n = std::to_string(i);
      sections.push_back({"[OCCUP:" + n + "]", "Name=P" + n, "Point=" + n, "File=" + n,
                          "Start=" + DayTime(0, 0, 0), "End=" + DayTime(1, 0, 0)});
    }
    for (int i = 1; i <= vectors; ++i) {
      sections.push_back({"[VECTOR:" + std::to_string(i) + "]", "Points=1," + std::to_string(i + 1),
                          "Occup=1," + std::to_string(i + 1)});
    }
    return TaskTextOf(sections);
  }

  static bool WaitGone(HWND window, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (IsWindow(window)) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool WaitForFile(const fs::path& path, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!fs::exists(path)) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  static LRESULT Control(HWND window, WPARAM what) {
    return SendMessage(window, RegisterWindowMessage(kControlMessageName), what, 0);
  }

  TempFolder folder_;
};

TEST_F(RunTaskTest, AMissingToolGivesNoWindowAndSaysWhyInTheRunFolder) {
  setenv("KV_RNX2RTKP", (folder_.path() / "no-such-tool").c_str(), 1);
  EXPECT_EQ(RunTask(StaticTask(1, 1).c_str()), nullptr);
  EXPECT_NE(ReadWholeFile(folder_.path() / "core.log").find("rnx2rtkp was not found"), std::string::npos);
}

TEST_F(RunTaskTest, AnUnreadableTaskGivesNoWindow) {
  FakeTool("exit 0");
  EXPECT_EQ(RunTask("[FILE:1]\r\nName=x\r\n"), nullptr);
  EXPECT_EQ(RunTask(nullptr), nullptr);
}

TEST_F(RunTaskTest, StopEndsAHangingToolWithinTwoSecondsAndLeavesNoResultFile) {
  for (const char* body : {"echo $$ > \"$4.pid\"; exec sleep 100",
                           // One that shrugs off SIGTERM is killed a second later.
                           "trap '' TERM; echo $$ > \"$4.pid\"; while :; do sleep 0.05; done"}) {
    FakeTool(body);
    const HWND core = RunTask(StaticTask(1, 1).c_str());
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(WaitForFile(folder_.path() / "vector-1.pos.pid", std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t tool = std::stoi(ReadWholeFile(folder_.path() / "vector-1.pos.pid"));
    const auto asked = Clock::now();
    Control(core, kControlStop);
    EXPECT_TRUE(WaitGone(core, std::chrono::seconds(2))) << body;
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
    EXPECT_NE(kill(tool, 0), 0) << "the tool still runs";
    EXPECT_FALSE(fs::exists(ResultPath()));
    EXPECT_FALSE(fs::exists(ResultPath() + ".tmp"));
    fs::remove(folder_.path() / "vector-1.pos.pid");
  }
}

TEST_F(RunTaskTest, ProgressFollowsTheToolsProcessingLines) {
  FakeTool("printf 'reading    : 2005/04/02 00:00:00\\rprocessing : 2005/04/02 00:30:00 Q=1\\r' >&2; "
           "touch \"$4.ready\"; exec sleep 100");
  // Two units, one at a time: half of the first is a quarter of the task.
  const HWND core = RunTask(StaticTask(2, 1).c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitForFile(folder_.path() / "vector-1.pos.ready", std::chrono::seconds(5)));
  LRESULT percent = 0;
  for (int i = 0; i < 200 && percent == 0; ++i) {
    percent = Control(core, kControlProgress);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(percent, 25);
  Control(core, kControlStop);
  EXPECT_TRUE(WaitGone(core, std::chrono::seconds(2)));
}

TEST_F(RunTaskTest, GarbageOutputAndAFailingToolGiveUnsolvedVectorsWithTheirReasons) {
  FakeTool("case \"$4\" in\n"
           "  vector-1.pos) printf 'garbage\\n1316 518400.000 x y z\\n%% ref pos : 1 2 3\\n' > \"$4\";;\n"
           "  vector-2.pos) echo 'error : no obs data' >&2; exit 1;;\n"
           "  vector-3.pos) echo 'invalid option value pos1-frequency (vector-3.conf:2)' >&2;;\n"
           "esac\nexit 0");
  const HWND core = RunTask(StaticTask(3, 2).c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(10)));
  const auto lines = Lines(ReadWholeFile(ResultPath()));
  const std::vector<std::string> expected = {
      "message 4 vector-1: rnx2rtkp gave no solution",
      "message 1 vector-1: 2 lines of the tool's output could not be read",
      "vector 1 04000000 0.0000 0.0000 0.0000",
      "message 4 vector-2: rnx2rtkp failed (exit code 1): error : no obs data",
      "vector 2 20000000 0.0000 0.0000 0.0000",
      "message 4 vector-3: rnx2rtkp did not take its configuration: invalid option value pos1-frequency "
      "(vector-3.conf:2)",
      "vector 3 20000000 0.0000 0.0000 0.0000"};
  EXPECT_EQ(lines, expected);
  // Each unit keeps its files in the run folder.
  for (const char* file : {"vector-2.conf", "vector-2.cmd", "vector-2.err", "vector-1.pos", "core.log"}) {
    EXPECT_TRUE(fs::exists(folder_.path() / file)) << file;
  }
  EXPECT_EQ(Lines(ReadWholeFile(folder_.path() / "vector-2.cmd"))[1], "-k");
}

// A tool's words are quoted in a message record of bounded length: a line
// longer than that (a path in Greek or Chinese) is cut between letters.
TEST_F(RunTaskTest, AToolsLongWordsAreQuotedCutBetweenLetters) {
  std::string greek, chinese;
  for (int i = 0; i < 20; ++i) greek += "Μέτρηση_Β/";
  for (int i = 0; i < 15; ++i) chinese += "测量点/北京站/";
  FakeTool("case \"$4\" in\n"
           "  vector-1.pos) echo 'error: cannot open " + greek + "' >&2; exit 1;;\n"
           "  vector-2.pos) echo 'error: cannot open " + chinese + "' >&2; exit 1;;\n"
           "esac\nexit 0");
  const HWND core = RunTask(StaticTask(2, 1).c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(10)));
  const std::vector<std::string> lines = Lines(ReadWholeFile(ResultPath()));
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i : {0u, 2u}) {
    const std::string said = "rnx2rtkp failed (exit code 1): ";
    const size_t at = lines[i].find(said);
    ASSERT_NE(at, std::string::npos) << lines[i];
    const std::string words = lines[i].substr(at + said.size());
    const std::string whole = "error: cannot open " + (i == 0 ? greek : chinese);
    EXPECT_EQ(whole.compare(0, words.size(), words), 0) << words;
    EXPECT_LT(words.size(), whole.size()) << "cut to its bound";
    EXPECT_GE(words.size() + 3, 300u) << words;
    EXPECT_TRUE(kv::text::IsValidUtf8(words)) << words;
  }
}

TEST_F(RunTaskTest, ASecondRunInTheSameFolderNeverReadsTheFirstRunsOutput) {
  const std::string solution =
      "printf '%% ref pos   : 1 2 3\\n1316 518400.000 2 4 6 1 7 0.1 0.1 0.1 0 0 0 0 9\\n' > \"$4\"\n";
  FakeTool(solution);
  HWND core = RunTask(StaticTask(1, 1).c_str());
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(10)));
  EXPECT_EQ(Lines(ReadWholeFile(ResultPath())).back(), "vector 1 80000008 1.0000 2.0000 3.0000");
  FakeTool("exit 0");  // writes nothing
  core = RunTask(StaticTask(1, 1).c_str());
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(10)));
  EXPECT_EQ(Lines(ReadWholeFile(ResultPath())),
            (std::vector<std::string>{"message 4 vector-1: rnx2rtkp gave no solution",
                                      "vector 1 04000000 0.0000 0.0000 0.0000"}));
}

TEST_F(RunTaskTest, AToolThatIgnoresAnOptionOrDiesOfASignalFailsItsUnitWhateverItWrote) {
  const std::string solution =
      "printf '%% ref pos   : 1 2 3\\n1316 518400.000 2 4 6 1 7 0.1 0.1 0.1 0 0 0 0 9\\n' > \"$4\"\n";
  FakeTool(solution + "echo 'invalid option value pos1-x (vector-1.conf:1)' >&2; echo 'reading    : ...' >&2");
  HWND core = RunTask(StaticTask(1, 1).c_str());
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(10)));
  EXPECT_EQ(Lines(ReadWholeFile(ResultPath())),
            (std::vector<std::string>{"message 4 vector-1: rnx2rtkp did not take its configuration: invalid option "
                                      "value pos1-x (vector-1.conf:1)",
                                      "vector 1 20000000 0.0000 0.0000 0.0000"}));
  FakeTool(solution + "kill -SEGV $$");
  core = RunTask(StaticTask(1, 1).c_str());
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(10)));
  EXPECT_EQ(Lines(ReadWholeFile(ResultPath())),
            (std::vector<std::string>{"message 4 vector-1: rnx2rtkp failed (signal 11)",
                                      "vector 1 20000000 0.0000 0.0000 0.0000"}));
}

TEST_F(RunTaskTest, RunsAtMostNumCpusToolsAtOnceAndWritesInTaskOrder) {
  const std::string log = (folder_.path() / "overlap.log").string();
  // The first vector takes longest, so later ones finish before it.
  FakeTool("echo \"start $(date +%s%N)\" >> '" + log + "'\n"
           "case \"$4\" in vector-1.pos) sleep 0.6;; *) sleep 0.2;; esac\n"
           "echo \"end $(date +%s%N)\" >> '" + log + "'");
  const HWND core = RunTask(StaticTask(5, 2).c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(20)));
  std::vector<std::pair<long long, int>> events;
  for (const std::string& line : Lines(ReadWholeFile(log))) {
    events.emplace_back(std::stoll(line.substr(line.find(' ') + 1)), line.starts_with("start") ? 1 : -1);
  }
  ASSERT_EQ(events.size(), 10u);
  std::sort(events.begin(), events.end());
  int running = 0, most = 0;
  for (const auto& [time, change] : events) most = std::max(most, running += change);
  EXPECT_EQ(most, 2);
  std::vector<std::string> vectors;
  for (const std::string& line : Lines(ReadWholeFile(ResultPath()))) {
    if (line.starts_with("vector ")) vectors.push_back(line.substr(0, 8));
  }
  EXPECT_EQ(vectors, (std::vector<std::string>{"vector 1", "vector 2", "vector 3", "vector 4", "vector 5"}));
}

TEST_F(RunTaskTest, TheSamplePairGivesTheFixedVectorAndTheRecordedCommandRepeatsIt) {
  testing::RealToolPath();
  SetObservationFacts(std::make_shared<RinexObservationFacts>());
  const std::string task = SamplePairTask(SampleFile("07590920.05o"), SampleFile("30400920.05o"), 2);
  const HWND core = RunTask(task.c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(30)));
  const auto lines = Lines(ReadWholeFile(ResultPath()));
  ASSERT_FALSE(lines.empty()) << ReadWholeFile(folder_.path() / "core.log");
  EXPECT_TRUE(lines[0].starts_with("message 1 The troposphere is modelled by Saastamoinen"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("residual 1 "); }),
            115);
  EXPECT_EQ(lines.back().substr(0, 18), "vector 1 80000008 ");
  std::istringstream vector(lines.back().substr(18));
  double dx = 0, dy = 0, dz = 0;
  vector >> dx >> dy >> dz;
  EXPECT_NEAR(dx, -2022.770, 0.005);
  EXPECT_NEAR(dy, 468.628, 0.005);
  EXPECT_NEAR(dz, -2610.290, 0.005);
  for (const char* file : {"vector-1.conf", "vector-1.cmd", "vector-1.pos", "vector-1.stat", "vector-1.err"}) {
    EXPECT_TRUE(fs::exists(folder_.path() / file)) << file;
  }

  // The recorded configuration and command line, run again by hand, give
  // the same solution file.
  const std::string first = ReadWholeFile(folder_.path() / "vector-1.pos");
  std::string command = "cd " + testing::ShellQuoted(folder_.path().string()) + " &&";
  for (const std::string& argument : Lines(ReadWholeFile(folder_.path() / "vector-1.cmd"))) {
    command += " " + testing::ShellQuoted(argument);
  }
  ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0);
  EXPECT_EQ(ReadWholeFile(folder_.path() / "vector-1.pos"), first);
}

TEST_F(RunTaskTest, ExportedRawDataIsHandedToTheToolUnderANameItReadsAsObservations) {
  testing::RealToolPath();
  SetObservationFacts(std::make_shared<RinexObservationFacts>());
  // A run's exports: "<n>.rxd" with "<n>.nav" beside it.
  for (const auto& [from, to] : {std::pair{"07590920.05o", "1.rxd"}, std::pair{"30400920.05o", "2.rxd"},
                                 std::pair{"07590920.05n", "1.nav"}, std::pair{"30400920.05n", "2.nav"}})
    fs::copy_file(SampleFile(from), folder_.path() / to);
  const std::string task =
      SamplePairTask((folder_.path() / "1.rxd").string(), (folder_.path() / "2.rxd").string(), 1);
  const HWND core = RunTask(task.c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(30)));
  const auto lines = Lines(ReadWholeFile(ResultPath()));
  ASSERT_FALSE(lines.empty()) << ReadWholeFile(folder_.path() / "core.log");
  EXPECT_EQ(lines.back().substr(0, 18), "vector 1 80000008 ") << ReadWholeFile(folder_.path() / "vector-1.err");
  const auto command = Lines(ReadWholeFile(folder_.path() / "vector-1.cmd"));
  EXPECT_NE(std::find(command.begin(), command.end(), (folder_.path() / "vector-1-rover.obs").string()),
            command.end());
  // Auto takes both frequencies: the raw-data library found L2 phase in both files.
  EXPECT_NE(ReadWholeFile(folder_.path() / "vector-1.conf").find("pos1-frequency=l1+2\n"), std::string::npos);
}

TEST_F(RunTaskTest, ARawFilterTaskGivesEachOccupationItsMeanSinglePosition) {
  testing::RealToolPath();
  const std::string result = (folder_.path() / "result.rxd").string();
  const std::string task = TaskTextOf({
      {"[JOB]", "Name=sample.kvp", "RunRawFilterOnly=1", "ResultPath=" + result, "NumFiles=1", "NumPoints=1",
       "NumOccups=2", "EnginePath=static.eng", "RawSievePath=RawSieve.dll"},
      {"[FILE:1]", "Name=" + SampleFile("07590920.05o")},
      {"[POINT:1]", "Name=0759"},
      {"[OCCUP:1]", "Name=07590920.05o", "Point=1", "File=1", "Start=" + DayTime(0, 0, 0),
       "End=" + DayTime(0, 30, 0)},
      // An occupation after the data: no solution.
      {"[OCCUP:2]", "Name=07590920.05o 2", "File=1", "Start=" + DayTime(2, 0, 0), "End=" + DayTime(3, 0, 0)},
  });
  const HWND core = RunTask(task.c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(30)));
  // Sixty epochs at 30 s in the first half hour.
  EXPECT_EQ(Lines(ReadWholeFile(result)),
            (std::vector<std::string>{"occupation 1 60", "message 4 occup-2: rnx2rtkp gave no solution: error : no obs data",
                                      "occupation 2 0"}))
      << ReadWholeFile(folder_.path() / "core.log");
  EXPECT_NE(ReadWholeFile(folder_.path() / "occup-1.conf").find("pos1-posmode=single\n"), std::string::npos);
}

// Reads a result file with the result-file library's own reader.
class FanReader : public CRXDFile {
 public:
  bool MakeFan(const TRXDFan& fan) override {
    fans.push_back(fan);
    return true;
  }
  bool MakeRay(const TRXDRay& ray) override {
    rays.push_back(ray);
    return true;
  }
  std::vector<TRXDFan> fans;
  std::vector<TRXDRay> rays;
};

TEST_F(RunTaskTest, AKinematicTaskWritesAResultFileTheReaderTakesWithRaysAtTheRoversEpochs) {
  testing::RealToolPath();
  SetResultWriterFactory({});  // the result-file library's writer
  SetObservationFacts(std::make_shared<RinexObservationFacts>());
  const std::string result = (folder_.path() / "res_kinematic.rxd").string();
  const std::string task = TaskTextOf({
      {"[JOB]", "Name=sample", "Type=3", "NumCPUs=1", "MinElevation=15", "GPS=1", "GLONASS=0", "NumFiles=2",
       "NumPoints=1", "NumOccups=2", "NumAntennas=0", "ResultPath=" + result, "ProcessMode=Auto", "NumFans=1"},
      {"[FILE:1]", "Name=" + SampleFile("07590920.05o")},
      {"[FILE:2]", "Name=" + SampleFile("30400920.05o")},
      {"[POINT:1]", "Name=0759", "PosX=-3976219.4089", "PosY=3382372.6534", "PosZ=3652512.7713", "PosRMS=0.000001",
       "Type=0"},
      {"[OCCUP:1]", "Name=0759", "Point=1", "File=1", "Start=" + DayTime(0, 0, 0), "End=" + DayTime(0, 59, 30, 5)},
      {"[OCCUP:2]", "Name=30400920.05o", "File=2", "Start=" + DayTime(0, 0, 0), "End=" + DayTime(0, 59, 29, 996)},
      {"[FAN:1]", "Point=1", "Rover=2"},
  });
  const HWND core = RunTask(task.c_str());
  ASSERT_NE(core, nullptr);
  ASSERT_TRUE(WaitGone(core, std::chrono::seconds(30)));
  FanReader reader;
  ASSERT_TRUE(reader.Open(nullptr, result.c_str())) << ReadWholeFile(folder_.path() / "core.log");
  ASSERT_TRUE(reader.Parse());
  ASSERT_EQ(reader.fans.size(), 1u);
  EXPECT_EQ(reader.fans[0].status, kSolved);
  EXPECT_EQ(reader.fans[0].base[0], -3976219.4089);  // the task's base position
  ASSERT_EQ(reader.rays.size(), 115u);
  const TRXDRay& last = reader.rays.back();
  EXPECT_EQ(last.milliseconds_of_day, (56 * 60 + 59) * 1000 + 996);  // printed as 00:57:00.000
  EXPECT_TRUE(last.status & kSolved);
  EXPECT_NEAR(last.delta[0], -2022.770, 0.1);
  EXPECT_NEAR(last.delta[2], -2610.290, 0.1);
}

}  // namespace
}  // namespace kvproccore
