#include "reports/command/user_reports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/values/typed_value.h"
#include "platform/com/guid_text.h"
#include "platform/regkeys/registry_keys.h"
#include "reports/command/tests/test_report_engines.h"

namespace {

class UserReportsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestEngines();
    dir_ = std::filesystem::temp_directory_path() /
           ("user-reports-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "reports.yff").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static TReportItem Item(const char* name, uint32_t rows) {
    TReportItem item;
    item.engine = NewTestEngine(name, rows);
    item.class_id = CLSID_TestTableEngine;
    return item;
  }
  static TComPropertyObject Options(const TReportItem& item) {
    ComPtr<IPropertyObject> object;
    item.engine->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
    return TComPropertyObject(object.Get());
  }
  static YString NameOf(const TReportItem& item) {
    TBinValue<YString> v;
    Options(item).get_value(1, v);
    return v.Get();
  }
  static uint32_t RowsOf(const TReportItem& item) {
    TBinValue<unsigned long> v;
    Options(item).get_value(3, v);
    return v.Get();
  }

  // A key file written key by key, for contents the writer never makes.
  struct RawFile {
    TInFileKey file{"", "Korvel Tools Reports"};
    TGenericRegistryKey top{TGenericRegistryKey(TGenericRegistryKeyPtr(file), 0), "Korvel Tools Reports", 0, true};
    TGenericRegistryKey Report(const char* name) { return TGenericRegistryKey(top, name, 0, true); }
    static TGenericRegistryKey Item(TGenericRegistryKey& report, int i, const std::string& clsid) {
      TGenericRegistryKey key(report, std::to_string(i), 0, true);
      key.AddValue("CLSID", TBinValue<YString>(clsid));
      return key;
    }
  };

  std::filesystem::path dir_;
  std::string path_;
};

const std::string kTestClass = kv::GuidToText(CLSID_TestTableEngine);

}  // namespace

TEST_F(UserReportsFile, ReportsComeBackInTheirOrderWithTheirItemsAndOptions) {
  std::vector<TUserReport> reports(3);
  reports[0] = {"Zeta survey", 0, 5203, {Item("first", 5), Item("second", 7)}};
  reports[1] = {"A\\B report", 1, 0, {}};
  reports[2] = {"alpha", 4, 5201, {Item("only", 1000)}};
  Options(reports[2].items[0]).set_value(4, TBinValue<double>(2.5), 0, false, nullptr);
  ASSERT_EQ(WriteUserReports(path_, reports), S_OK);

  std::vector<TUserReport> back;
  ASSERT_EQ(ReadUserReports(path_, back), S_OK);
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].name, reports[i].name);
    EXPECT_EQ(back[i].output_format, reports[i].output_format);
    EXPECT_EQ(back[i].command_id, reports[i].command_id);
    ASSERT_EQ(back[i].items.size(), reports[i].items.size());
    for (size_t k = 0; k < back[i].items.size(); ++k) {
      EXPECT_EQ(back[i].items[k].class_id, CLSID_TestTableEngine);
      EXPECT_EQ(NameOf(back[i].items[k]), NameOf(reports[i].items[k]));
      EXPECT_EQ(RowsOf(back[i].items[k]), RowsOf(reports[i].items[k]));
      EXPECT_NE(back[i].items[k].engine.Get(), reports[i].items[k].engine.Get());  // new engine objects
    }
  }
  EXPECT_EQ(Options(back[0].items[0])->IsValidProperty(4), S_FALSE);  // "Level Present" = 0
  TBinValue<double> level;
  Options(back[2].items[0]).get_value(4, level);
  EXPECT_EQ(level.Get(), 2.5);
}

TEST_F(UserReportsFile, AnItemOfAClassThatCannotBeMadeStaysOpaqueAndIsWrittenBackUnchanged) {
  RawFile raw;
  TGenericRegistryKey report = raw.Report("Survey");
  RawFile::Item(report, 0, kTestClass);
  TGenericRegistryKey missing = RawFile::Item(report, 1, kv::GuidToText(CLSID_TestMissingEngine));
  missing.AddValue("Columns Of Its Own", TBinValue<unsigned short>(2002));
  missing.AddValue("Title", TBinValue<YString>("kept as typed"));
  RawFile::Item(report, 2, "");               // dropped
  RawFile::Item(report, 3, "{not a class}");  // dropped
  RawFile::Item(report, 4, kTestClass);
  ASSERT_EQ(raw.file.Save(path_, false), S_OK);

  std::vector<TUserReport> reports;
  ASSERT_EQ(ReadUserReports(path_, reports), S_OK);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].items.size(), 3u);
  EXPECT_FALSE(reports[0].items[0].IsOpaque());
  EXPECT_TRUE(reports[0].items[1].IsOpaque());
  EXPECT_EQ(reports[0].items[1].class_id, CLSID_TestMissingEngine);
  EXPECT_EQ(reports[0].items[1].opaque_values.size(), 2u);

  ASSERT_EQ(WriteUserReports(path_, reports), S_OK);
  TInFileKey again(path_, "Korvel Tools Reports");
  TGenericRegistryKey top(TGenericRegistryKey(TGenericRegistryKeyPtr(again), 0), "Korvel Tools Reports", 0, false);
  TGenericRegistryKey item(TGenericRegistryKey(top, "Survey", 0, false), "1", 0, false);
  ASSERT_TRUE(item);
  EXPECT_EQ(item.GetRawValue("CLSID")->text, kv::GuidToText(CLSID_TestMissingEngine));
  EXPECT_EQ(*item.GetRawValue("Columns Of Its Own"), *missing.GetRawValue("Columns Of Its Own"));
  EXPECT_EQ(item.GetRawValue("Title")->text, "kept as typed");
  EXPECT_TRUE(TGenericRegistryKey(TGenericRegistryKey(top, "Survey", 0, false), "2", 0, false));
  EXPECT_FALSE(TGenericRegistryKey(TGenericRegistryKey(top, "Survey", 0, false), "3", 0, false));
}

TEST_F(UserReportsFile, ItemsAreReadUpToTheFirstGapAndNeverBeyondNinetyNine) {
  RawFile raw;
  TGenericRegistryKey gap = raw.Report("Gap");
  for (int i : {0, 1, 3}) RawFile::Item(gap, i, kTestClass);
  TGenericRegistryKey many = raw.Report("Many");
  for (int i = 0; i <= 120; ++i) RawFile::Item(many, i, kTestClass);
  raw.Report("Bare");  // no "Output Format", no "Command ID"
  ASSERT_EQ(raw.file.Save(path_, false), S_OK);

  std::vector<TUserReport> reports;
  ASSERT_EQ(ReadUserReports(path_, reports), S_OK);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].items.size(), 2u);
  EXPECT_EQ(reports[1].items.size(), 99u);
  EXPECT_EQ(reports[2].name, "Bare");
  EXPECT_EQ(reports[2].output_format, 0);
  EXPECT_EQ(reports[2].command_id, 0);
}

TEST_F(UserReportsFile, AFileThatCannotBeReadGivesNoReportsAndIsMovedAsideBeforeASave) {
  std::vector<TUserReport> reports;
  EXPECT_EQ(ReadUserReports(path_, reports), HRESULT_FROM_WIN32(2));  // no file
  std::ofstream(path_) << "kvkeys 1\nK\tKorvel Tools Reports\nV\tbroken\n";
  EXPECT_TRUE(FAILED(ReadUserReports(path_, reports)));
  EXPECT_TRUE(reports.empty());

  std::string notice;
  ASSERT_EQ(WriteUserReports(path_, {{"New", 0, 5201, {}}}, &notice), S_OK);
  EXPECT_NE(notice.find("reports.yff.bad"), std::string::npos) << notice;
  std::ifstream bad(path_ + ".bad");
  std::string first;
  std::getline(bad, first);
  EXPECT_EQ(first, "kvkeys 1");
  ASSERT_EQ(ReadUserReports(path_, reports), S_OK);
  ASSERT_EQ(reports.size(), 1u);

  RawFile other;  // a key file without "Korvel Tools Reports"
  TInFileKey empty("", "x");
  TGenericRegistryKey(TGenericRegistryKey(TGenericRegistryKeyPtr(empty), 0), "Other", 0, true);
  ASSERT_EQ(empty.Save(path_, false), S_OK);
  reports.clear();
  EXPECT_EQ(ReadUserReports(path_, reports), KV_E_NO_REPORTS_KEY);
}

TEST_F(UserReportsFile, AWriteThatFailsReplacesNothing) {
  ASSERT_EQ(WriteUserReports(path_, {{"Old", 0, 5201, {}}}), S_OK);
  EXPECT_EQ(WriteUserReports(path_, {{"New", 0, 5201, {Item("x", 1)}}, {"", 0, 5202, {}}}), E_INVALIDARG);
  std::ofstream(dir_ / "plain") << "x";
  EXPECT_TRUE(FAILED(WriteUserReports((dir_ / "plain" / "reports.yff").string(), {{"New", 0, 5201, {}}})));
  std::vector<TUserReport> reports;
  ASSERT_EQ(ReadUserReports(path_, reports), S_OK);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "Old");
}

TEST_F(UserReportsFile, ReportsAreReadFromTheUserFolderElseTheApplicationFolderAndAlwaysSavedToTheUserFolder) {
  const std::string user = (dir_ / "user/").string(), app = (dir_ / "app/").string();
  std::filesystem::create_directories(app);
  ::setenv("KV_USER_DIR", user.c_str(), 1);
  ::setenv("KV_APP_DIR", app.c_str(), 1);
  EXPECT_EQ(UserReportsReadPath(), app + "reports.yff");
  EXPECT_EQ(UserReportsSavePath(), user + "reports.yff");
  ASSERT_EQ(WriteUserReports(UserReportsSavePath(), {{"Mine", 0, 5201, {}}}), S_OK);  // makes the folder
  EXPECT_EQ(UserReportsReadPath(), user + "reports.yff");
  ::unsetenv("KV_USER_DIR");
  ::unsetenv("KV_APP_DIR");
}
