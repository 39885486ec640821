// What the report command's run tests share: the test report-engine module
// registered in a registry of their own, private application, user and
// temporary folders, a job with a few points in its own environment, and
// running a session the way the host does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/framework/wrappers.h"
#include "platform/reportcore/tests/report_test_support.h"
#include "reports/command/tests/engine_module/test_engine_ids.h"
#include "reports/command/user_reports.h"

namespace kv::report::testing {

class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new item of the test engine with its name, rows and mode.
  TReportItem Item(const std::string& name, uint32_t rows = 0, uint32_t mode = kTestModeWrite,
                   const std::string& title = "");
  // A storage of texts (name, value).
  ComPtr<IPropStorage> Storage(const std::vector<std::pair<std::string, std::string>>& texts);
  // Runs the session as the host does and answers how it ended.
  HRESULT Run(IEngineSession* session);
  // The job (a set of it) the reports run on.
  TComPropertyObjectSet JobSelection() const;
  // Every log line of a section named `name` anywhere below the root's log.
  std::vector<TLogLine> LogLines(const std::string& name) const;

  TempFolder folder_;
  std::string app_dir_, user_dir_, temp_dir_;
  ComPtr<IUnknown> root_;
  ComPtr<IPropertyObject> job_;
  ComPtr<IUnknown> environment_;  // the job's own
};

// The module's file in the build tree.
std::string BuiltModule(const std::string& name);

}  // namespace kv::report::testing
