// The settings dialog without a display (CTest runs this suite alone, with
// DISPLAY unset): no view can be made, so the dialog holds an element
// without a window, posts nothing and says nothing; it still runs and
// places and stores its rectangle.
#include <optional>

#include "platform/host/host_calls.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "platform/webview/web_view.h"
#include "processing/results/autoimport/autoimport_options.h"
#include "processing/results/autoimport/settings_page.h"
#include "processing/results/autoimport/tests/settings_page_support.h"

namespace {

using SettingsPageWithoutDisplay = SettingsPageTest;

TEST_F(SettingsPageWithoutDisplay, TheDialogRunsWithoutAViewAndShowsNoError) {
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run this suite without a display";
  SetServiceAddress("127.0.0.1:1");
  kvui::AddScriptedAnswer({"", CNetImportDlg::kHelpId, "Cancel"});
  CNetImportDlg dialog(env_.Get());
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.GetHtmlElement()->GetView(), nullptr);
  EXPECT_EQ(dialog.GetHtmlElement()->GetWindow(true), nullptr);
  EXPECT_EQ(ErrorBoxes(), 0);
  EXPECT_FALSE(std::filesystem::exists(OptionsFile()));
}

// The host's main window stands for the parent: 800 x 600 at (100, 100).
TEST_F(SettingsPageWithoutDisplay, StoredRectanglesArePlacedAsTheDialogOpensAndStoredAsItCloses) {
  HWND host = KVCoGetWindow(env_.Get());
  ASSERT_NE(host, nullptr);
  SetWindowPos(host, nullptr, 100, 100, 800, 600, SWP_NOZORDER);
  // Runs in order: the first finds nothing stored.
  const struct {
    const char* what;
    std::optional<CRect> stored;
    CRect closed;
  } cases[] = {
      {"none stored: 400 x 400 over the parent", std::nullopt, CRect(300, 200, 700, 600)},
      {"at (0, 0): centred", CRect(0, 0, 300, 200), CRect(350, 300, 650, 500)},
      {"on no screen: centred", CRect(5000, 5000, 5400, 5300), CRect(300, 250, 700, 550)},
      {"visible: kept", CRect(20, 30, 520, 430), CRect(20, 30, 520, 430)},
      {"partly visible: fitted", CRect(1700, 900, 2100, 1200), CRect(1520, 740, 1920, 1040)},
      {"empty: the dialog's own", CRect(10, 10, 10, 10), CRect()},
  };
  for (const auto& c : cases) {
    if (c.stored) ASSERT_EQ(autoimport::WriteDialogRect(env_.Get(), *c.stored), S_OK);
    kvui::AddScriptedAnswer({"", CNetImportDlg::kHelpId, "Cancel"});
    RunNetImportSettings(env_.Get());
    EXPECT_EQ(autoimport::ReadDialogRect(env_.Get()), c.closed) << c.what;
  }
}

}  // namespace

namespace {

// The dialog answers the class library's help messages: command help is
// always handled, the hit test names the window under a point (the
// dialog's own id where no control lies).
TEST_F(SettingsPageWithoutDisplay, AnswersTheHelpMessages) {
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(SendMessage(dialog.GetSafeHwnd(), WM_COMMANDHELP, 0, 0), 1);
  EXPECT_EQ(SendMessage(dialog.GetSafeHwnd(), WM_HELPHITTEST, 0, 0), CNetImportDlg::kHelpId);
  dialog.DestroyWindow();
}

}  // namespace
