#include "reports/command/tests/report_test_env.h"

#include <cstdlib>
#include <filesystem>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/dispatcher.h"

namespace kv::report::testing {

namespace {

void Collect(const TLogSection& section, const std::string& name, std::vector<TLogLine>* lines) {
  if (section.name == name) lines->insert(lines->end(), section.lines.begin(), section.lines.end());
  for (const TLogSection& sub : section.sections) Collect(sub, name, lines);
}

}  // namespace

std::string BuiltModule(const std::string& name) { return std::string(KV_BUILD_DIR_PATH) + "/lib/" + name + ".so"; }

void ReportRunTest::SetUp() {
  app_dir_ = folder_.Path("app") + "/";
  user_dir_ = folder_.Path("user") + "/";
  temp_dir_ = folder_.Path("tmp") + "/";
  for (const std::string& dir : {app_dir_, user_dir_, temp_dir_}) std::filesystem::create_directories(dir);
  ::setenv("KV_APP_DIR", app_dir_.c_str(), 1);
  ::setenv("KV_USER_DIR", user_dir_.c_str(), 1);
  kvshell::SetTempFolder(temp_dir_);
  kvshell::ResetShellExecuteRequests();
  ASSERT_EQ(kv::SetRegistryFile(""), S_OK);
  ASSERT_EQ(RegisterComModule(BuiltModule("kvtest_reportengines")), S_OK) << LastLoaderError();

  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root_), S_OK);
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostJob, root_.Get(), &job_), S_OK);
  for (const char* name : {"0759", "3040", "P&1"}) {
    ComPtr<IPropertyObject> point;
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostPoint, root_.Get(), &point), S_OK);
    point->set_Value(kPropKey, TStoredBinValue::Text(name), 0, 0, nullptr);
    ASSERT_EQ(point->set_Object(kPropOwner, job_.Get(), 0, nullptr, -1), S_OK);
  }
  ASSERT_EQ(KVCoCreateProjectEnvironment(root_.Get(), job_.Get(), &environment_), S_OK);
}

void ReportRunTest::TearDown() {
  environment_.Reset();
  if (job_) DestroyWithOwned(job_.Get());
  job_.Reset();
  root_.Reset();
  kvshell::SetTempFolder("");
  ::unsetenv("KV_APP_DIR");
  ::unsetenv("KV_USER_DIR");
}

TReportItem ReportRunTest::Item(const std::string& name, uint32_t rows, uint32_t mode, const std::string& title) {
  TReportItem item;
  item.class_id = CLSID_TestReportEngine;
  EXPECT_EQ(CreateReportEngineObject(CLSID_TestReportEngine, &item.engine), S_OK);
  if (!item.engine) return item;
  ComPtr<IPropertyObject> options;
  item.engine->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut());
  options->set_Value(kTestOptName, TStoredBinValue::Text(name), 0, 0, nullptr);
  options->set_Value(kTestOptRows, TStoredBinValue::Of(kBinUnsigned, rows), 0, 0, nullptr);
  options->set_Value(kTestOptMode, TStoredBinValue::Of(kBinUnsigned, mode), 0, 0, nullptr);
  options->set_Value(kTestOptTitle, TStoredBinValue::Text(title), 0, 0, nullptr);
  return item;
}

ComPtr<IPropStorage> ReportRunTest::Storage(const std::vector<std::pair<std::string, std::string>>& texts) {
  ComPtr<IPropStorage> storage;
  EXPECT_EQ(KVCoCreatePropStorage(&storage), S_OK);
  for (const auto& [name, value] : texts) storage->WriteValue(name, TStoredBinValue::Text(value));
  return storage;
}

HRESULT ReportRunTest::Run(IEngineSession* session) {
  THostEnvironment* host = THostEnvironment::From(environment_.Get());
  if (host == nullptr) return E_INVALIDARG;
  std::optional<HRESULT> ended;
  const HRESULT hr = host->Runner().Run(session, environment_.Get(), host->Log(), "Report run",
                                        [&ended](HRESULT end) { ended = end; });
  if (hr != S_OK && !ended) return hr;
  kvui::PumpUntil([&] { return ended.has_value(); }, 20000);
  return ended.value_or(E_ABORT);
}

TComPropertyObjectSet ReportRunTest::JobSelection() const {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  set.insert(job_.Get(), false);
  return set;
}

std::vector<TLogLine> ReportRunTest::LogLines(const std::string& name) const {
  THostEnvironment* host = THostEnvironment::From(environment_.Get());
  TLogSection log;
  std::vector<TLogLine> lines;
  if (host != nullptr && SUCCEEDED(KVCoGetLogSection(host->Log(), &log))) Collect(log, name, &lines);
  return lines;
}

}  // namespace kv::report::testing
