// The report viewer program: reads its settings, makes the main window and
// shows the report named on its command line.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/main_frame.h"

namespace reportshow {

// What the command line asks for. One argument that is no option is the
// report to show; any other command line only shows the viewer. Two
// options serve tests and leave the start as it is: once the report has
// loaded, "--snapshot FILE.png" saves the page's visible part and
// "--print-to FILE.pdf" prints it to that file without a dialog.
struct TCommandLine {
  std::optional<std::string> file;
  std::string snapshot;
  std::string print_to;
};
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

class CReportShowApplication {
 public:
  CReportShowApplication();
  ~CReportShowApplication();

  // False when there is no display or no window can be made (a message on
  // standard error says which).
  bool InitInstance(const TCommandLine& command_line);
  // Runs until File Exit, the window is closed, or SIGTERM/SIGINT.
  int Run();

  // The commands the frame and the view leave: About, Print Setup, Exit.
  void OnCommand(int32_t id);
  CMainFrame* GetMainFrame() const { return frame_.get(); }

 private:
  void OnLoadFinished();
  static gboolean RunSeams(gpointer self);

  std::unique_ptr<CMainFrame> frame_;
  GMainLoop* loop_ = nullptr;
  TCommandLine command_line_;
  bool seams_done_ = false;
};

}  // namespace reportshow
