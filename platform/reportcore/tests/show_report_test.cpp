// Showing a report is a recorded shell request: the viewer for HTML, the
// word processor for a Word document, nothing for a format no one composes.
#include <gtest/gtest.h>

#include "platform/objcore/app_folders.h"
#include "platform/reportcore/show_report.h"
#include "platform/shell/shell_execute.h"

namespace {

// The application folder is set for the whole process, so it is put back to empty at the end.
TEST(ShowReport, AsksForTheViewerOrTheWordProcessorByFormat) {
  SetAppDir("/opt/korvel/");
  const std::string file = "/tmp/reports dir/KVR1A2B.htm";
  // A null verb marks a format that must be refused without any request being recorded.
  struct Case {
    uint32_t format;
    HRESULT result;
    const char* verb;
    const char* program;
    const char* parameters;
  };
  // The folder name contains a space, which shows that the path is handed on whole and without
  // added quotes. For a Word document the file itself is what gets opened, with no parameters.
  const Case cases[] = {
      {0, S_OK, "open", "/opt/korvel/ReportShow", "/tmp/reports dir/KVR1A2B.htm"},
      {2, S_OK, "open", "/opt/korvel/ReportShow", "/tmp/reports dir/KVR1A2B.htm"},
      {4, S_OK, "open", "/opt/korvel/ReportShow", "/tmp/reports dir/KVR1A2B.htm"},
      {1, S_OK, kWordProcessorVerb, "/tmp/reports dir/KVR1A2B.htm", ""},
      {3, E_INVALIDARG, nullptr, nullptr, nullptr},
      {5, E_INVALIDARG, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Requests pile up across calls; clearing them makes the count of one belong to this case.
    kvshell::ResetShellExecuteRequests();
    EXPECT_EQ(ShowReport(file, nullptr, c.format), c.result);
    const auto requests = kvshell::ShellExecuteRequests();
    if (c.verb == nullptr) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].verb, c.verb);
    EXPECT_EQ(requests[0].file, c.program);
    EXPECT_EQ(requests[0].parameters, c.parameters);
    EXPECT_EQ(requests[0].directory, "/tmp/reports dir/");
    EXPECT_EQ(requests[0].show, 1);
  }
  kvshell::ResetShellExecuteRequests();
  // Format 0 is accepted above, so the refusal here comes from the empty file name.
  EXPECT_EQ(ShowReport("", nullptr, 0), E_INVALIDARG);
  EXPECT_TRUE(kvshell::ShellExecuteRequests().empty());
  SetAppDir("");
}

}  // namespace
