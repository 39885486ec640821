// Help on the epoch view's lists as a user asks for it: the built EpochGrid
// module registered, its command run on an occupation the way the host runs
// it (KVCoExecCommand), the view's frame on the GTK screen a program with
// windows installs, and F1, or Shift+F1 and a click on a column, given as
// real X events through GTK's own key and button path. What the help
// display was asked to show is its own record.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "epochgrid/epoch_command.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/service_provider.h"
#include "platform/dialogs/gtk/window_screen.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/host/views/view_site.h"
#include "platform/shell/html_help.h"
#include "platform/testing/x_test_input.h"
#include "platform/ui/clock.h"
#include "platform/ui/context_help.h"
#include "platform/ui/header_control.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/splitter.h"
#include "platform/ui/window.h"

namespace epochgrid {
namespace {

std::string BuiltModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/EpochGrid.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}


HWND FindById(HWND top, int32_t id) {
  std::vector<HWND> walk{top};
  while (!walk.empty()) {
    HWND at = walk.back();
    walk.pop_back();
    if (at != top && GetDlgCtrlID(at) == id) return at;
    for (HWND child : GetChildWindows(at)) walk.push_back(child);
  }
  return nullptr;
}

// Where the list's header shows the column titled `title`, in the list's
// client coordinates; an empty rectangle when no column has that title.
CRect ColumnShownAt(HWND list, const std::string& title) {
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  for (int32_t index = 0;; ++index) {
    char text[128] = {};
    LVCOLUMN column;
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = sizeof text;
    if (SendMessage(list, LVM_GETCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)) == 0)
      return {};
    if (title != text) continue;
    CRect shown;
    SendMessage(header, HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&shown));
    return shown;
  }
}

struct EpochViewHelpOnScreen : testing::EpochGridTest {
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    InstallGtkWindowPresenter();
  }
  static void TearDownTestSuite() { kvui::SetWindowPresenter(nullptr); }

  void SetUp() override {
    char folder[] = "/tmp/kvepochhelp-XXXXXX";
    dir = mkdtemp(folder);
    ::setenv("KV_APP_DIR", dir.c_str(), 1);
    ASSERT_EQ(kv::SetRegistryFile(dir + "/registry.reg"), S_OK);
    void* module = nullptr;
    ASSERT_EQ(kv::LoadComModule(BuiltModulePath(), &module), S_OK) << kv::LastLoaderError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    if (site && view) site->CloseView(view.Get());
    kvtest::RunMainLoopUntil([this] { return window == nullptr || TGtkWindowScreen::Showing(window) == nullptr; });
    kv::SetRegistryFile("");
    ::unsetenv("KV_APP_DIR");
    std::filesystem::remove_all(dir);
  }

  // Runs the command on the sample occupation the way the host runs it and
  // waits until the view's frame is on the screen with the keyboard's
  // focus and both lists have rows (the first epoch's signals on the right).
  void ShowTheView() {
    ComPtr<IPropertyObject> occupation = ImportOccupation("07590920.05o");
    ASSERT_TRUE(occupation);
    TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
    selection.insert(occupation.Get(), false);
    ASSERT_EQ(KVCoExecCommand(env.Get(), CLSID_EpochGrid, selection.get(), 0, 0, nullptr, nullptr, nullptr, false),
              S_OK);
    ComPtr<IServiceProvider> services = env.As<IServiceProvider>();
    ASSERT_TRUE(services);
    ASSERT_EQ(
        services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite), site.AsVoidOut()),
        S_OK);
    ASSERT_EQ(site->FindView(CLSID_EpochGrid, occupation.Get(), &view), S_OK);
    ASSERT_EQ(view->get_Window(&window), S_OK);
    screen = TGtkWindowScreen::Showing(window);
    ASSERT_NE(screen, nullptr) << "the view's frame is not on the screen";
    ASSERT_TRUE(kvtest::RunMainLoopUntil([this] { return gtk_widget_get_mapped(screen->Window()) != FALSE; }));
    kvtest::FocusXWindow(screen->Window());
    for (int32_t pane : {AFX_IDW_PANE_FIRST, AFX_IDW_PANE_FIRST + 1}) {
      HWND list = FindById(window, pane);
      ASSERT_NE(list, nullptr) << "no list in pane " << pane;
      // The contents follow the epochs' selection on a timer of the
      // fixture's clock, which moves only when told.
      ASSERT_TRUE(kvtest::RunMainLoopUntil([list] {
        kvui::AdvanceClock(10);
        return SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 0;
      })) << "the list of pane " << pane << " shows no rows";
    }
  }

  // Where the screen shows the middle of the column titled `title` on the
  // list's first row, in root window coordinates.
  void FirstRowOfColumn(HWND list, const std::string& title, int* x_root, int* y_root) {
    const CRect column = ColumnShownAt(list, title);
    ASSERT_GT(column.Width(), 0) << title;
    CPoint at{(column.left + column.right) / 2, kHeaderHeight + 5};
    ClientToScreen(list, &at);
    ScreenToClient(screen->Shown(), &at);
    CRect shown;
    GetWindowRect(screen->Shown(), &shown);
    ASSERT_LT(at.x, shown.Width()) << title << " lies beyond the window";
    GtkWidget* canvas = gtk_bin_get_child(GTK_BIN(screen->Window()));
    ASSERT_TRUE(kvtest::ScreenPointOf(canvas, at.x, at.y, x_root, y_root)) << title;
  }

  // Waits for the help display's next request after the `asked` before it.
  kvshell::HelpRequest NextHelpRequest(size_t asked, const std::string& what) {
    const bool came = kvtest::RunMainLoopUntil([&] { return kvshell::HelpRequests().size() > asked; });
    const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
    EXPECT_TRUE(came && requests.size() == asked + 1) << what << ": " << requests.size() << " requests in all";
    return came ? requests.back() : kvshell::HelpRequest{};
  }

  std::string dir;
  ComPtr<IPropertyObjectViewSite> site;
  ComPtr<IPropertyObjectView> view;
  HWND window = nullptr;
  TGtkWindowScreen* screen = nullptr;
};

// A column of the epochs list (left) or of the contents list (right) and
// the help id of its popup.
struct ColumnHelp {
  int32_t pane;
  const char* title;
  uint32_t help_id;
};
const ColumnHelp kColumnsHelped[] = {
    {AFX_IDW_PANE_FIRST, "Time", 1009},
    {AFX_IDW_PANE_FIRST, "X", 1010},
    {AFX_IDW_PANE_FIRST, "Z", 1012},
    {AFX_IDW_PANE_FIRST + 1, "Time", 1000},
    {AFX_IDW_PANE_FIRST + 1, "Satellite number", 1001},
};

// In help mode a click on a column of either list shows that column's
// popup from the module's help file; each click ends help mode.
TEST_F(EpochViewHelpOnScreen, AHelpModeClickOnAColumnShowsThatColumnsPopup) {
  ASSERT_NO_FATAL_FAILURE(ShowTheView());
  kvshell::ResetHelpRequests();
  size_t asked = 0;
  for (const ColumnHelp& c : kColumnsHelped) {
    const std::string what = std::string(c.title) + " of pane " + std::to_string(c.pane);
    int x_root = 0, y_root = 0;
    ASSERT_NO_FATAL_FAILURE(FirstRowOfColumn(FindById(window, c.pane), c.title, &x_root, &y_root));
    ASSERT_TRUE(kvtest::PressXKey(XK_F1, true));
    ASSERT_TRUE(kvtest::RunMainLoopUntil([] { return kvui::IsInHelpMode(); })) << "Shift+F1 started no help mode";
    kvtest::ClickXAt(x_root, y_root);
    const kvshell::HelpRequest request = NextHelpRequest(asked++, what);
    EXPECT_FALSE(kvui::IsInHelpMode());
    EXPECT_EQ(request.command, HH_DISPLAY_TEXT_POPUP) << what;
    EXPECT_EQ(request.topic, c.help_id) << what;
    EXPECT_EQ(request.file, std::filesystem::path(BuiltModulePath()).parent_path().string() +
                                "/Help/EpochGrid.chm::/helpid.txt");
    if (IsWindow(request.popup)) DestroyWindow(request.popup);
  }
}

// F1 on either list, the list holding the keyboard focus, opens the
// application's help at its default topic.
TEST_F(EpochViewHelpOnScreen, FOneOnEitherListOpensTheApplicationHelpsDefaultTopic) {
  ASSERT_NO_FATAL_FAILURE(ShowTheView());
  kvshell::ResetHelpRequests();
  size_t asked = 0;
  for (int32_t pane : {AFX_IDW_PANE_FIRST, AFX_IDW_PANE_FIRST + 1}) {
    const std::string what = "F1 on the list of pane " + std::to_string(pane);
    HWND list = FindById(window, pane);
    SetFocus(list);
    ASSERT_TRUE(kvtest::PressXKey(XK_F1, false));
    const kvshell::HelpRequest request = NextHelpRequest(asked++, what);
    EXPECT_EQ(request.command, HH_DISPLAY_TOPIC) << what;
    EXPECT_EQ(request.topic, 0u) << what;
    EXPECT_EQ(request.file, dir + "/Help/Korvel Tools Help.chm") << what;
  }
}

}  // namespace
}  // namespace epochgrid
