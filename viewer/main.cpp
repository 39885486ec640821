// ReportShow: shows one report (an HTML file) in a window of its own.
#include <pthread.h>
#include <signal.h>

#include <string>
#include <vector>

#include "viewer/report_show_app.h"
#include "viewer/viewer_strings.h"

int main(int argc, char** argv) {
  // A program that waits for SIGTERM and SIGINT in a thread of its own
  // blocks them, and a program it starts inherits that: unblocked here,
  // before any thread is made, so that either ends the viewer as it ends
  // any GTK program (the loop quits, the window closes).
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  reportshow::RegisterViewerResources();
  const std::vector<std::string> args(argv + 1, argv + argc);
  reportshow::CReportShowApplication app;
  if (!app.InitInstance(reportshow::ParseCommandLine(args))) return 1;
  return app.Run();
}
