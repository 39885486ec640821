#include "viewer/report_show_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>

#include "platform/dialogs/gtk/element_dialog_gtk.h"
#include "platform/webview/web_view.h"
#include "viewer/about_dialog.h"
#include "viewer/viewer_settings.h"

namespace reportshow {
namespace {

// SIGTERM and SIGINT end the program even while a dialog runs its own
// loop: each open dialog is answered as closed, then the main loop ends.
gboolean QuitLoop(gpointer loop) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free(windows);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

// Test output: one line each, at once.
void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine out;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--snapshot" || args[i] == "--print-to") && i + 1 < args.size()) {
      (args[i] == "--snapshot" ? out.snapshot : out.print_to) = args[i + 1];
      ++i;
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() == 1 && !rest.front().empty() && rest.front()[0] != '-') out.file = rest.front();
  return out;
}

CReportShowApplication::CReportShowApplication() : loop_(g_main_loop_new(nullptr, FALSE)) {}

CReportShowApplication::~CReportShowApplication() {
  frame_.reset();
  g_main_loop_unref(loop_);
}

bool CReportShowApplication::InitInstance(const TCommandLine& command_line) {
  command_line_ = command_line;
  ApplyViewerSettings(ReadViewerSettings(ViewerSettingsPath()));
  if (!kvweb::OpenDisplay()) {
    std::fputs(("ReportShow: cannot open the display: " + kvweb::WhyNoDisplay() + "\n").c_str(), stderr);
    return false;
  }
  // Every dialog the program runs shows on its screen.
  InstallGtkDialogPresenter();
  frame_ = std::make_unique<CMainFrame>([this](int32_t id) { OnCommand(id); });
  if (!frame_->Create()) {
    std::fputs("ReportShow: cannot make the report's view\n", stderr);
    frame_.reset();
    return false;
  }
  frame_->Show();
  CReportShowView* view = frame_->GetView();
  view->GetBrowser()->OnLoadFinished([this] { OnLoadFinished(); });
  if (command_line_.file) {
    view->Stop();
    view->Navigate(*command_line_.file);
  }
  return true;
}

int CReportShowApplication::Run() {
  const guint term = g_unix_signal_add(SIGTERM, QuitLoop, loop_);
  const guint interrupt = g_unix_signal_add(SIGINT, QuitLoop, loop_);
  g_main_loop_run(loop_);
  g_source_remove(term);
  g_source_remove(interrupt);
  frame_.reset();
  kvweb::PumpPending();
  return 0;
}

void CReportShowApplication::OnCommand(int32_t id) {
  switch (id) {
    case ID_APP_ABOUT: {
      CAboutDlg about(frame_->GetSafeHwnd());
      ShowElementDialog(about, frame_->GetWindow());
      break;
    }
    case ID_FILE_PRINT_SETUP:
      // GTK sets the printer's paper and format in its page set-up.
      frame_->GetView()->GetBrowser()->RunPageSetupDialog();
      break;
    case ID_APP_EXIT:
      g_main_loop_quit(loop_);
      break;
    default:
      break;
  }
}

void CReportShowApplication::OnLoadFinished() {
  // The empty page shown first is no report: a report asked for replaces
  // it, and its load (or its end, when it was stopped) says nothing.
  const bool home = frame_->GetView()->GetBrowser()->Uri() == CHtmlView2::kHomePage;
  if (home && command_line_.file) return;
  Say("loaded");
  if (seams_done_) return;
  seams_done_ = true;
  if (!command_line_.snapshot.empty() || !command_line_.print_to.empty()) g_idle_add(RunSeams, this);
}

gboolean CReportShowApplication::RunSeams(gpointer data) {
  auto* self = static_cast<CReportShowApplication*>(data);
  if (!self->frame_) return G_SOURCE_REMOVE;
  CReportShowView* view = self->frame_->GetView();
  if (!self->command_line_.snapshot.empty())
    Say(view->SaveSnapshot(self->command_line_.snapshot) ? "snapshot saved" : "snapshot failed");
  if (!self->command_line_.print_to.empty())
    Say(view->PrintToPdf(self->command_line_.print_to) ? "printed" : "print failed");
  return G_SOURCE_REMOVE;
}

}  // namespace reportshow
