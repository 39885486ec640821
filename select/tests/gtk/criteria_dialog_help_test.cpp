// Context help on a criteria dialog as a user asks for it: the built select
// module registered and its Select Points command run the way the host runs
// it (KVCoExecCommand), the dialog drawn by the GTK presenter, and F1 or
// Shift+F1 and a click given as real X events through GTK's own key and
// button path. What the help display was asked to show is its own record.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/service_provider.h"
#include "platform/dialogs/gtk/element_dialog_gtk.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/shell/html_help.h"
#include "platform/testing/x_test_input.h"
#include "platform/ui/context_help.h"
#include "platform/ui/prompt_script.h"
#include "select/frame/select_ids.h"
#include "select/tests/gtk/select_points_on_screen.h"

namespace {

constexpr int32_t kHelpNameFieldId = 8000;

const char kHelpJob[] = R"(<objects><obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">P1</p><ref id="50" h="1"/></obj>
</objects>)";

std::string SelectModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/select.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// Runs the main loop until the help display holds `count` requests.
bool WaitForHelpRequests(size_t count) {
  return kvtest::RunMainLoopUntil([count] { return kvshell::HelpRequests().size() >= count; });
}

// A left click on the middle of `widget`, where the screen shows it.
void ClickMiddleOf(GtkWidget* widget) {
  int x = 0, y = 0;
  ASSERT_TRUE(kvtest::ScreenPointOf(widget, gtk_widget_get_allocated_width(widget) / 2,
                                    gtk_widget_get_allocated_height(widget) / 2, &x, &y));
  kvtest::ClickXAt(x, y);
}

class CriteriaDialogHelp : public HostModelTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    InstallGtkDialogPresenter();
  }
  static void TearDownTestSuite() { CElementDialog::SetModalPresenter(nullptr); }

  void SetUp() override {
    char folder[] = "/tmp/kvselecthelp-XXXXXX";
    dir_ = mkdtemp(folder);
    ::setenv("KV_APP_DIR", dir_.c_str(), 1);
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
    void* module = nullptr;
    ASSERT_EQ(kv::LoadComModule(SelectModulePath(), &module), S_OK) << kv::LastLoaderError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    kvui::ResetPromptScript();
    kvshell::ResetHelpRequests();
    ASSERT_EQ(job.Load(kHelpJob, env.Get()), S_OK) << job.Error();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Object(1), &project), S_OK);
  }
  void TearDown() override {
    if (TEnvironment* e = TEnvironment::From(project.Get())) e->Close();
    kv::SetRegistryFile("");
    ::unsetenv("KV_APP_DIR");
    std::filesystem::remove_all(dir_);
  }

  // Runs Select Points on the job; `user` acts once the dialog is on the
  // screen, and the dialog is cancelled after it.
  void RunWith(const OnScreenUser& user) {
    const auto then_cancel = [&user](TGtkElementDialog& shown, CElementDialog& dialog) {
      user(shown, dialog);
      GtkWidget* cancel = shown.WidgetOf(dialog.GetRoot().FindElementById(IDCANCEL));
      if (GTK_IS_BUTTON(cancel)) gtk_button_clicked(GTK_BUTTON(cancel));
    };
    EXPECT_EQ(RunSelectPointsOnScreen(project.Get(), job.Object(1), then_cancel), S_OK);
  }

  std::string dir_;
  THostFixture job;
  ComPtr<IUnknown> root, project;
};

// F1 in the focused name field opens the application help at its default
// topic; a letter, which nobody in the loop takes, is the field's.
TEST_F(CriteriaDialogHelp, FOneOnAFocusedFieldOpensTheApplicationHelpsDefaultTopic) {
  std::string typed;
  RunWith([&typed](TGtkElementDialog& shown, CElementDialog& dialog) {
    GtkWidget* name = shown.WidgetOf(dialog.GetRoot().FindElementById(kHelpNameFieldId));
    ASSERT_TRUE(GTK_IS_ENTRY(name));
    kvtest::FocusXWindow(shown.Window());
    gtk_widget_grab_focus(name);
    gtk_entry_set_text(GTK_ENTRY(name), "");
    ASSERT_TRUE(kvtest::PressXKey(XK_q, false));
    kvtest::RunMainLoopUntil([name] { return gtk_entry_get_text(GTK_ENTRY(name))[0] != '\0'; });
    typed = gtk_entry_get_text(GTK_ENTRY(name));
    ASSERT_TRUE(kvtest::PressXKey(XK_F1, false));
    EXPECT_TRUE(WaitForHelpRequests(1)) << "F1 asked the help display for nothing";
  });
  EXPECT_EQ(typed, "q");
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, HH_DISPLAY_TOPIC);
  EXPECT_EQ(requests[0].topic, 0u);
  EXPECT_EQ(requests[0].file, dir_ + "/Help/Korvel Tools Help.chm");
}

// Shift+F1, then a click on the name field, shows the field's popup from the
// select module's help file; the next click is an ordinary one again.
TEST_F(CriteriaDialogHelp, AClickInHelpModeShowsTheFieldsPopupFromTheModulesHelpFile) {
  RunWith([](TGtkElementDialog& shown, CElementDialog& dialog) {
    GtkWidget* name = shown.WidgetOf(dialog.GetRoot().FindElementById(kHelpNameFieldId));
    ASSERT_TRUE(GTK_IS_ENTRY(name));
    kvtest::FocusXWindow(shown.Window());
    ASSERT_TRUE(kvtest::PressXKey(XK_F1, true));
    // The user clicks once the help cursor shows.
    ASSERT_TRUE(kvtest::RunMainLoopUntil([] { return kvui::IsInHelpMode(); })) << "Shift+F1 started no help mode";
    ClickMiddleOf(name);
    EXPECT_TRUE(WaitForHelpRequests(1)) << "the click in help mode asked the help display for nothing";
    ClickMiddleOf(name);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < settle) g_main_context_iteration(nullptr, FALSE);
  });
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 1u) << "help mode ends with its click";
  EXPECT_EQ(requests[0].command, HH_DISPLAY_TEXT_POPUP);
  EXPECT_EQ(requests[0].topic, static_cast<uint32_t>(kHelpNameFieldId));
  EXPECT_EQ(requests[0].file, std::filesystem::path(SelectModulePath()).parent_path().string() +
                                  "/Help/select.chm::/helpid.txt");
  if (IsWindow(requests[0].popup)) DestroyWindow(requests[0].popup);
}

}  // namespace
