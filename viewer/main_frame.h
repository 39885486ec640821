// The viewer's main window: menu bar, toolbar, the report's view and the
// status bar in one GTK window. Commands go first to the frame (Tab's,
// which does nothing), then to the view (the document commands), then to
// the application (about box, printer set-up, exit).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/webview/html_view2.h"
#include "viewer/command_bars.h"

namespace reportshow {

// The report's view: first an empty page, then the report the program was
// asked to show.
class CReportShowView : public CHtmlView2 {
 public:
  void OnInitialUpdate() { GoHome(); }
};

class CMainFrame {
 public:
  static constexpr int kDefaultWidth = 800;
  static constexpr int kDefaultHeight = 600;

  explicit CMainFrame(CommandHandler app_commands);
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Makes the window with its bars and the view; false when the view (the
  // browser) cannot be made.
  bool Create();
  void Show();

  void OnCommand(int32_t id);
  // Sees each command first; true keeps it from going further (tests).
  void SetCommandObserver(std::function<bool(int32_t)> observer) { observer_ = std::move(observer); }

  GtkWindow* GetWindow() const { return GTK_WINDOW(window_); }
  CReportShowView* GetView() const { return view_; }
  HWND GetSafeHwnd() const { return hwnd_; }
  GtkWidget* GetMenuBar() const { return menu_bar_; }
  GtkWidget* GetToolbar() const { return toolbar_; }
  GtkWidget* GetStatusBar() const { return status_bar_; }
  GtkAccelGroup* GetAccelerators() const { return accelerators_; }

  // "<page title> - <program title>"; the program's title alone for a page
  // without a title.
  static std::string WindowTitle(const std::string& page_title);

 private:
  void SetIcons();

  CommandHandler app_commands_;
  CommandHandler commands_;
  std::function<bool(int32_t)> observer_;
  GtkWidget* window_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* toolbar_ = nullptr;
  GtkWidget* status_bar_ = nullptr;
  GtkAccelGroup* accelerators_ = nullptr;
  HWND hwnd_ = nullptr;
  CReportShowView* view_ = nullptr;  // owned by its window
};

}  // namespace reportshow
