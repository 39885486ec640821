/*
 * Builds the main window from two halves: a plain window that parents the view, and the GTK window
 * the user sees, into which the view's browser widget is packed between the bars. Menu, toolbar
 * and accelerators share one handler that leads to OnCommand, as does closing the window. Create
 * has to succeed before Show, which uses the GTK window made there.
 */
#include "viewer/main_frame.h"

#include "framework/module/module_instance.h"
#include "platform/dialogs/gtk/resource_images.h"
#include "platform/ui/window.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_strings.h"

namespace reportshow {
namespace {

// The class library's id of a frame's first pane.
constexpr int32_t kViewPaneId = 59648;

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer frame) {
  // Closing the window is File Exit.
  static_cast<CMainFrame*>(frame)->OnCommand(ID_APP_EXIT);
  // TRUE stops GTK from destroying the window itself, so it stays valid until the destructor
  // destroys it.
  return TRUE;
}

}  // namespace

// The bars keep the address of commands_, and its lambda holds this, so the frame must stay at one
// address while they live.
CMainFrame::CMainFrame(CommandHandler app_commands)
    : app_commands_(std::move(app_commands)), commands_([this](int32_t id) { OnCommand(id); }) {}

CMainFrame::~CMainFrame() {
  // The view goes with its window.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (window_ != nullptr) gtk_widget_destroy(window_);
  // Drops the frame's own reference; the window took another when the group was added.
  if (accelerators_ != nullptr) g_object_unref(accelerators_);
}

std::string CMainFrame::WindowTitle(const std::string& page_title) {
  const std::string program = ViewerString(IDS_APP_TITLE);
  return page_title.empty() ? program : page_title + " - " + program;
}

bool CMainFrame::Create() {
  const std::string title = ViewerString(IDS_APP_TITLE);
  hwnd_ = CreateWindow("ReportShowFrame", title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                       CRect(0, 0, kDefaultWidth, kDefaultHeight), nullptr, 0, &DefWindowProc);
  if (hwnd_ == nullptr) return false;
  view_ = new CReportShowView();
  if (!view_->Create("ReportShowView", "", WS_CHILD | WS_VISIBLE, CRect(0, 0, kDefaultWidth, kDefaultHeight), hwnd_,
                     kViewPaneId)) {
    // No window owns the view yet, so it is deleted by hand. hwnd_ stays set for the destructor,
    // and window_ is still null.
    delete view_;
    view_ = nullptr;
    return false;
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), kDefaultWidth, kDefaultHeight);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  SetIcons();

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  menu_bar_ = BuildMenuBar(&commands_);
  toolbar_ = BuildToolbar(&commands_);
  accelerators_ = BuildAccelerators(&commands_);
  gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators_);
  ConnectPlainKeyAccelerators(window_, &commands_);
  status_bar_ = gtk_statusbar_new();
  gtk_statusbar_push(GTK_STATUSBAR(status_bar_), 0, ViewerString(IDS_IDLE_MESSAGE).c_str());

  gtk_box_pack_start(GTK_BOX(column), menu_bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), toolbar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_->GetBrowser()->NativeWidget()), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), status_bar_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);

  // Connected before OnInitialUpdate starts the first load, so that no title change is missed.
  view_->GetBrowser()->OnTitleChanged([this](const std::string& page_title) {
    gtk_window_set_title(GTK_WINDOW(window_), WindowTitle(page_title).c_str());
  });
  view_->OnInitialUpdate();
  return true;
}

void CMainFrame::Show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void CMainFrame::SetIcons() {
  GdkPixbuf* icon = LoadIconResource(GetModuleInstance(), IDR_MAINFRAME);
  if (icon == nullptr) return;
  GList* icons = nullptr;
  for (int size : {16, 32}) {
    icons = g_list_append(icons, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_BILINEAR));
  }
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  // GTK takes its own references to the icons, so the list and the scaled copies are released
  // here.
  g_list_free_full(icons, g_object_unref);
  g_object_unref(icon);
}

void CMainFrame::OnCommand(int32_t id) {
  // The first taker ends the chain. An exit command that neither observer nor view takes reaches
  // app_commands_, which ends the main loop.
  if (observer_ && observer_(id)) return;
  if (id == ID_TAB_NOTHING) return;
  if (view_ != nullptr && view_->OnCmdMsg(id)) return;
  if (app_commands_) app_commands_(id);
}

}  // namespace reportshow
