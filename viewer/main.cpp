// ReportShow: shows one report (an HTML file) in a window of its own.
#include <string>
#include <vector>

#include "viewer/report_show_app.h"
#include "viewer/viewer_strings.h"

int main(int argc, char** argv) {
  reportshow::RegisterViewerResources();
  const std::vector<std::string> args(argv + 1, argv + argc);
  reportshow::CReportShowApplication app;
  if (!app.InitInstance(reportshow::ParseCommandLine(args))) return 1;
  return app.Run();
}
