// The task texts of the three session kinds, read back by Python's
// configparser and compared key by key with what the job holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/tasks/task_writer.h"
#include "processing/engine/tasks/tests/task_judge.h"

namespace {

class TaskWriter : public JobTest {
 protected:
  TTaskSettings Settings() {
    TTaskSettings settings = TaskSettingsOf(project_.Get(), nullptr, run_folder_);
    settings.processor_count = 4;
    return settings;
  }
  YString Write(const TTaskSettings& settings, int32_t kind) {
    EXPECT_EQ(job_.PrepareProcessingJob(Inputs()), S_OK);
    job_.DistributeByMode(EngineModesOf(settings.options));
    return TTaskWriter(job_, settings, TComLogStream(log_.Get())).WriteTask(kind);
  }
  std::string FileId(IPropertyObject* occupation) {
    const TProcFile* file = job_.FindFile(index_.GetGroup(occupation));
    return file != nullptr ? std::to_string(file->id) : "?";
  }
  TTaskTable Files() {
    TTaskTable sections;
    for (int n = 1; n <= static_cast<int>(job_.files.size()); ++n)
      sections.push_back({"FILE:" + std::to_string(n), {{"Name", run_folder_ + std::to_string(n) + ".rxd"}}});
    return sections;
  }
  static void Append(TTaskTable& to, const TTaskTable& more) { to.insert(to.end(), more.begin(), more.end()); }

  TProcJob job_;
};

TEST_F(TaskWriter, AStaticTaskNamesFilesPointsOccupationsAntennasAndVectors) {
  auto p0759 = Point("0759", kXyz0759, 0x20000);
  auto p3040 = Point("3040", kXyz3040);
  auto a = Point("A", std::array<double, 3>{12.78, 12.0, -0.5});
  auto b = Point("B");
  auto antenna = Antenna("ANT");
  SetF64(antenna.Get(), 3, 0.1);
  SetF64(antenna.Get(), 4, 0.06);
  SetF64(antenna.Get(), 5, 0.08);
  SetF64(antenna.Get(), 6, 0.05);
  SetF64(antenna.Get(), 8, -0.002);
  SetF64(antenna.Get(), 9, 0.003);
  SetF64(antenna.Get(), 10, 0.001);
  SetF64(antenna.Get(), 11, 0.002);
  for (int i = 0; i < 19; ++i)
    ASSERT_EQ(antenna->set_Value(20, Of(kBinFloat, 0.5f * static_cast<float>(i)), i, 0, nullptr), S_OK);

  auto o0759 = Occupation({.name = "07590920.05o", .point = p0759.Get(), .source = Source("07590920.05o").Get(),
                           .end = 3600, .antenna = antenna.Get(), .receiver = "R0759"});
  SetF64(o0759.Get(), 4, 1.5);
  SetU8(o0759.Get(), 5, 1);  // slant
  auto o3040 = Occupation({.name = "30400920.05o", .point = p3040.Get(), .source = Source("30400920.05o").Get(),
                           .end = 3600, .receiver = "R3040"});
  SetF64(o3040.Get(), 4, 1.2);
  auto oa = Occupation({.name = "a.05o", .point = a.Get(), .source = Source("a.05o").Get(), .end = 3600,
                        .antenna = antenna.Get(), .receiver = "RA"});
  SetF64(oa.Get(), 4, 1.0);
  SetF64(oa.Get(), 81, 0.0);
  SetF64(oa.Get(), 82, 0.5);
  SetF64(oa.Get(), 83, 0.1);
  SetF64(oa.Get(), 84, 0.25);
  auto ob = Occupation({.name = "b.05o", .point = b.Get(), .source = Source("b.05o").Get(), .end = 3600,
                        .receiver = "RB"});
  Observation("0759-3040", 1, {o0759.Get()}, {o3040.Get()}, p0759.Get(), p3040.Get());
  Observation("0759-A", 1, {o0759.Get()}, {oa.Get()}, p0759.Get(), a.Get());
  Observation("0759-B", 1, {o0759.Get()}, {ob.Get()}, p0759.Get(), b.Get());

  TTaskSettings settings = Settings();
  settings.options.elevation_mask = 10;
  settings.options.sat_system = 1;
  settings.options.tropo_model = 2;
  settings.options.use_estimate_zenith_path_delay = 1;
  const YString text = Write(settings, kTaskStatic);

  TTaskTable table = {{"JOB",
                       {{"Name", "Sample Job"},
                        {"Type", "1"},
                        {"NumCPUs", "4"},
                        {"MinElevation", "10"},
                        {"GPS", "1"},
                        {"GLONASS", "0"},
                        {"ApplyAntennaDirectPattern", "1"},
                        {"RawSievePath", "RawSieve.dll"},
                        {"Meteo.Mode", "1"},
                        {"Meteo.Temperature", "20.000000"},
                        {"Meteo.Pressure", "1013.200000"},
                        {"Meteo.Height", "0.000000"},
                        {"Meteo.Humidity", "50.000000"},
                        {"Meteo.TropoModel", "3"},
                        {"Meteo.EstimateTropo", "1"},
                        {"Meteo.MinLength", "50.000000"},
                        {"Meteo.MinTimeSpan", "2.000000"},
                        {"Meteo.MinConstTime", "0.500000"},
                        {"NumFiles", "4"},
                        {"NumPoints", "4"},
                        {"NumOccups", "4"},
                        {"NumAntennas", "1"},
                        {"NumVectors", "3"},
                        {"EnginePath", "static.eng"},
                        {"ResultPath", run_folder_ + "res_static.rxd"},
                        {"ProcessMode", "Auto"}}}};
  Append(table, Files());
  Append(table, {{"POINT:1",
                  {{"Name", "0759"},
                   {"PosX", "-3957198.997"},
                   {"PosY", "3310199.667"},
                   {"PosZ", "3737713.798"},
                   {"PosRMS", "0.000001"},
                   {"Type", "0"}}},
                 {"POINT:2",
                  {{"Name", "3040"},
                   {"PosX", "-3959221.767"},
                   {"PosY", "3310668.295"},
                   {"PosZ", "3735103.508"},
                   {"PosRMS", "10"},
                   {"Type", "2"}}},
                 {"POINT:3",
                  {{"Name", "A"}, {"PosX", "12.78"}, {"PosY", "12"}, {"PosZ", "-0.5"}, {"PosRMS", "10"}, {"Type", "2"}}},
                 {"POINT:4", {{"Name", "B"}}},
                 {"OCCUP:1",
                  {{"Name", "0759"},
                   {"Point", "1"},
                   {"File", FileId(o0759.Get())},
                   {"Antenna", "1"},
                   {"OffsetL1_N", "0.001000"},
                   {"OffsetL1_E", "-0.002000"},
                   {"OffsetL1_U", "1.546663"},
                   {"Start", "9191:0"},
                   {"End", "9191:3570000"}}},
                 {"OCCUP:2",
                  {{"Name", "3040"},
                   {"Point", "2"},
                   {"File", FileId(o3040.Get())},
                   {"OffsetL1_N", "0.000000"},
                   {"OffsetL1_E", "0.000000"},
                   {"OffsetL1_U", "1.200000"},
                   {"Start", "9191:0"},
                   {"End", "9191:3570000"}}},
                 {"OCCUP:3",
                  {{"Name", "A"},
                   {"Point", "3"},
                   {"File", FileId(oa.Get())},
                   {"Antenna", "1"},
                   {"OffsetL1_N", "0.501000"},
                   {"OffsetL1_E", "0.248000"},
                   {"OffsetL1_U", "1.160000"},
                   {"Start", "9191:0"},
                   {"End", "9191:3570000"}}},
                 {"OCCUP:4",
                  {{"Name", "B"},
                   {"Point", "4"},
                   {"File", FileId(ob.Get())},
                   {"OffsetL1_N", "0.000000"},
                   {"OffsetL1_E", "0.000000"},
                   {"OffsetL1_U", "0.000000"},
                   {"Start", "9191:0"},
                   {"End", "9191:3570000"}}},
                 {"ANTENNA:1",
                  {{"Name", "ANT"},
                   {"OffsetL2_E", "0.005000"},
                   {"OffsetL2_N", "0.001000"},
                   {"OffsetL2_U", "0.020000"},
                   {"DirPat_GPS_L1",
                    "0.000000,0.500000,1.000000,1.500000,2.000000,2.500000,3.000000,3.500000,4.000000,4.500000,"
                    "5.000000,5.500000,6.000000,6.500000,7.000000,7.500000,8.000000,8.500000,9.000000"}}},
                 {"VECTOR:1", {{"Points", "1,2"}, {"Occup", "1,2"}}},
                 {"VECTOR:2", {{"Points", "1,3"}, {"Occup", "1,3"}}},
                 {"VECTOR:3", {{"Points", "1,4"}, {"Occup", "1,4"}}}});
  EXPECT_TRUE(TaskAgreesWith(text, table));
}

class StopAndGoTask : public TaskWriter {
 protected:
  void Build() {
    base_ = Point("BASE", kXyz0759);
    rover_ = Point("ROV", kXyz3040);
    auto rover_source = Source("rov.05o");
    ob_ = Occupation({.name = "base", .point = base_.Get(), .source = Source("base.05o").Get(), .end = 3600,
                      .kind = 5, .receiver = "B"});
    SetF64(ob_.Get(), 4, 2.0);
    first_ = Occupation({.name = "rov", .point = rover_.Get(), .source = rover_source.Get(), .end = 300, .kind = 5,
                         .receiver = "V"});
    second_ = Occupation({.name = "rov 2", .point = rover_.Get(), .source = rover_source.Get(), .start = 900,
                          .end = 1200, .kind = 5, .receiver = "V"});
    Observation("sg1", 9, {ob_.Get()}, {first_.Get()}, base_.Get(), rover_.Get(), 0);
    Observation("sg2", 9, {ob_.Get()}, {second_.Get()}, base_.Get(), rover_.Get(), 900);
  }
  TTaskKeys Occup(const char* name, const char* point, IPropertyObject* o, const char* up, const char* start,
                  const char* end) {
    TTaskKeys keys = {{"Name", name}};
    if (point != nullptr) keys.push_back({"Point", point});
    keys.insert(keys.end(), {{"File", FileId(o)},
                             {"OffsetL1_N", "0.000000"},
                             {"OffsetL1_E", "0.000000"},
                             {"OffsetL1_U", up},
                             {"Start", start},
                             {"End", end}});
    return keys;
  }
  ComPtr<IPropertyObject> base_, rover_, ob_, first_, second_;
};

TEST_F(StopAndGoTask, ReoccupationsTakePointNumbersOfTheirOwnAndFansFollowTheVectors) {
  Build();
  auto go = Occupation({.name = "go.05o", .source = Source("go.05o").Get(), .end = 3600, .kind = 6, .receiver = "G"});
  auto run = KinematicRun("sg fan", 13, ob_.Get(), go.Get());
  auto p1 = Point("P1");
  Ray(run.Get(), 0, base_.Get(), p1.Get(), TGPSTimeNS(kDay + 1500, 0));
  const YString text = Write(Settings(), kTaskStopGo);

  TTaskTable table = {{"JOB", {{"Name", "Sample Job"},
                               {"Type", "2"},
                               {"NumCPUs", "4"},
                               {"MinElevation", "15"},
                               {"GPS", "1"},
                               {"GLONASS", "1"},
                               {"ApplyAntennaDirectPattern", "1"},
                               {"RawSievePath", "RawSieve.dll"},
                               {"Meteo.Mode", "1"},
                               {"Meteo.Temperature", "20.000000"},
                               {"Meteo.Pressure", "1013.200000"},
                               {"Meteo.Height", "0.000000"},
                               {"Meteo.Humidity", "50.000000"},
                               {"Meteo.TropoModel", "0"},
                               {"Meteo.EstimateTropo", "0"},
                               {"NumFiles", "3"},
                               {"NumPoints", "3"},
                               {"NumOccups", "4"},
                               {"NumAntennas", "0"},
                               {"NumVectors", "2"},
                               {"EnginePath", "stopngo.eng"},
                               {"ResultPath", run_folder_ + "res_stop_go.rxd"},
                               {"ProcessMode", "L1 & L2"},
                               {"NumFans", "1"}}}};
  Append(table, Files());
  const TTaskKeys rover_position = {
      {"PosX", "-3959221.767"}, {"PosY", "3310668.295"}, {"PosZ", "3735103.508"}, {"PosRMS", "10"}, {"Type", "2"}};
  TTaskKeys rov = {{"Name", "ROV"}}, reoccup = {{"Name", "ROV_reoccup#1"}};
  rov.insert(rov.end(), rover_position.begin(), rover_position.end());
  reoccup.insert(reoccup.end(), rover_position.begin(), rover_position.end());
  Append(table, {{"POINT:1",
                  {{"Name", "BASE"},
                   {"PosX", "-3957198.997"},
                   {"PosY", "3310199.667"},
                   {"PosZ", "3737713.798"},
                   {"PosRMS", "10"},
                   {"Type", "2"}}},
                 {"POINT:2", rov},
                 {"POINT:3", reoccup},
                 {"OCCUP:1", Occup("BASE", "1", ob_.Get(), "2.000000", "9191:0", "9191:3570000")},
                 {"OCCUP:2", Occup("go.05o", nullptr, go.Get(), "0.000000", "9191:0", "9191:3570000")},
                 {"OCCUP:3", Occup("ROV", "2", first_.Get(), "0.000000", "9191:0", "9191:270000")},
                 {"OCCUP:4", Occup("ROV", "3", second_.Get(), "0.000000", "9191:900000", "9191:1170000")},
                 {"VECTOR:1", {{"Points", "1,2"}, {"Occup", "1,3"}}},
                 {"VECTOR:2", {{"Points", "1,3"}, {"Occup", "1,4"}}},
                 {"FAN:1", {{"Point", "1"}, {"Rover", FileId(go.Get())}}}});
  EXPECT_TRUE(TaskAgreesWith(text, table));
}

TEST_F(StopAndGoTask, AKinematicCodeOnlyTaskLimitsTheRmsAndCountsEveryFan) {
  Build();
  auto kin = Occupation({.name = "kin.05o", .source = Source("kin.05o").Get(), .end = 600, .kind = 4, .receiver = "K"});
  auto run = KinematicRun("kinematic", 5, ob_.Get(), kin.Get());
  auto p1 = Point("K1");
  Ray(run.Get(), 0, base_.Get(), p1.Get(), TGPSTimeNS(kDay + 30, 0));
  TTaskSettings settings = Settings();
  settings.options.kinematic_engine = 3;  // "PP Code Diff"
  settings.options.use_meteo_model = 1;
  const YString text = Write(settings, kTaskKinematic);

  const std::string prefix = "[JOB]\r\nName=Sample Job\r\nType=3\r\n";
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_NE(text.find("\r\nMeteo.Mode=1\r\nMeteo.MeteoModel=1\r\nMeteo.Height=0.000000\r\n"), YString::npos);
  EXPECT_NE(text.find("\r\nProcessMode=Code Only\r\nMaxRmsResult=10.9\r\nNumFans=1\r\n\r\n[FILE:1]"), YString::npos);
  EXPECT_EQ(text.find("[VECTOR:"), YString::npos) << "a kinematic task has fans only";
  const YString fan = "\r\n[FAN:1]\r\nPoint=1\r\nRover=" + FileId(kin.Get()) + "\r\n";
  ASSERT_GE(text.size(), fan.size());
  EXPECT_EQ(text.substr(text.size() - fan.size()), fan);
  EXPECT_NE(text.find("EnginePath=kinematic.eng\r\nResultPath=" + run_folder_ + "res_kinematic.rxd\r\n"),
            YString::npos);
  EXPECT_NE(text.find("NumVectors=2\r\n"), YString::npos) << "every vector of the job is counted";
}

TEST_F(TaskWriter, NamesLoseTheirLineBreaksAndShortSlantHeightsAreLoggedNotWrittenAsNaN) {
  project_->set_Value(1, Text("/jobs/Line\r\nBreak.kvp"), 0, 0, nullptr);
  auto base = Point("BA\r\nSE", kXyz0759), rover = Point("R", kXyz3040);
  auto antenna = Antenna("WIDE");
  SetF64(antenna.Get(), 3, 2.0);
  SetF64(antenna.Get(), 6, 0.05);
  auto ob = Occupation({.name = "base", .point = base.Get(), .source = Source("b.05o").Get(), .end = 60,
                        .antenna = antenna.Get(), .receiver = "B"});
  SetF64(ob.Get(), 4, 1.5);
  SetU8(ob.Get(), 5, 1);
  auto orv = Occupation({.name = "rover", .point = rover.Get(), .source = Source("r.05o").Get(), .end = 60,
                         .receiver = "R"});
  Observation("v", 1, {ob.Get()}, {orv.Get()}, base.Get(), rover.Get());
  const YString text = Write(Settings(), kTaskStatic);
  EXPECT_NE(text.find("\r\nName=LineBreak\r\n"), YString::npos);
  EXPECT_NE(text.find("[POINT:1]\r\nName=BASE\r\n"), YString::npos);
  EXPECT_NE(text.find("OffsetL1_U=0.050000\r\n"), YString::npos) << "no vertical part, only the correction";
  EXPECT_EQ(text.find("nan"), YString::npos);
  bool logged = false;
  for (const TLogLine& line : LogLines()) logged |= line.kind == 4 && line.text.find("base") == 0;
  EXPECT_TRUE(logged);
}

TEST_F(TaskWriter, TheTaskFileIsTheTextByteForByteAndAFolderThatCannotTakeItChangesNothing) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("task-file-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const YString text = "[JOB]\r\nName=x\r\n";
  ASSERT_TRUE(SaveTaskFile(folder.string() + "/", kTaskStopGo, text));
  std::ifstream in(folder / "stop_go.ini", std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), text);
  EXPECT_EQ(TaskFileName(kTaskStatic), "static.ini");
  EXPECT_EQ(TaskFileName(kTaskKinematic), "kinematic.ini");

  const TTaskSettings settings = {"x", (folder / "missing" / "").string(), {}, 1};
  YString written;
  EXPECT_EQ(WriteTaskFile(job_, settings, kTaskStatic, TComLogStream(), &written), S_OK);
  EXPECT_EQ(written.substr(0, 7), "[JOB]\r\n");
  EXPECT_FALSE(fs::exists(folder / "missing"));
  fs::remove_all(folder);
}

}  // namespace
