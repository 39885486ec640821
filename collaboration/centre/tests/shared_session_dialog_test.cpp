// The one session dialog of the message centres: two projects each open
// their centre through the host's command run, and closing one centre
// leaves the other's conversations working; the dialog goes with the last
// centre. The users list is worked by messages through the platform's loop,
// as a user's double click arrives.
#include <string>
#include <vector>

#include "collaboration/centre/centre_ids.h"
#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/tests/centre_fixture.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/prop_obj_set_list_window.h"
#include "platform/framework/commands/command.h"
#include "platform/host/host_calls.h"
#include "platform/com/service_provider.h"
#include "platform/host/views/module_view.h"
#include "platform/host/views/view_site.h"
#include "platform/testing/window_lookup.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/list_view.h"
#include "platform/ui/tab_control.h"

namespace {

constexpr int32_t kUsersListId = 1;

using kvtest::Control;

class SharedSessionDialog : public CentreTest {
 protected:
  struct Centre {
    ComPtr<IPropertyObject> project;
    ComPtr<IUnknown> env;
    HWND window = nullptr;
  };

  void TearDown() override {
    kv::views::CloseAllModuleViews();
    kvui::Pump();
    for (Centre& centre : second_projects_) {
      centre.env.Reset();
      if (centre.project) centre.project->DestroyObject(0, nullptr);
    }
    second_projects_.clear();
    CentreTest::TearDown();
  }

  // "Message center" run on the project as the host runs a menu entry, its
  // view shown in the host's view site.
  HWND OpenCentre(IUnknown* env, IPropertyObject* project) {
    TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
    selection.get()->insert(project, 0, nullptr, -1);
    ComPtr<IUnknown> view;
    EXPECT_EQ(KVCoExecCommand(env, CLSID_MessageCenterCmd, selection.get(), 0, 0, nullptr, nullptr, &view, false),
              S_OK);
    EXPECT_TRUE(view);
    if (!view) return nullptr;
    ComPtr<IServiceProvider> services;
    ComPtr<IPropertyObjectViewSite> site;
    env->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut());
    if (services)
      services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite), site.AsVoidOut());
    EXPECT_TRUE(site);
    if (!site) return nullptr;
    EXPECT_EQ(site->ShowView(view.Get(), env, project, CLSID_MessageCenterCmd), S_OK);
    ComPtr<IPropertyObjectView> shown = view.As<IPropertyObjectView>();
    HWND window = nullptr;
    if (shown) shown->get_Window(&window);
    return window;
  }
  // The user closes the view's frame, as its close box does.
  static void CloseCentre(HWND centre) {
    for (HWND frame : kv::views::ModuleViewFrames())
      for (HWND up = GetParent(centre); up != nullptr; up = GetParent(up))
        if (up == frame) PostMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
    kvui::Pump();
  }
  Centre& SecondProject(const char* path) {
    Centre centre;
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root_.Get(), &centre.project), S_OK);
    EXPECT_EQ(SetText(centre.project.Get(), 1, path), S_OK);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root_.Get(), centre.project.Get(), &centre.env), S_OK);
    second_projects_.push_back(centre);
    return second_projects_.back();
  }

  // A user's double click on the row of `name` in the centre's users list.
  static void DoubleClickUser(HWND centre, const std::string& name) {
    HWND list = Control(centre, kUsersListId);
    ASSERT_NE(list, nullptr);
    const auto rows = static_cast<int32_t>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    int32_t found = -1;
    for (int32_t row = 0; row < rows; ++row) {
      char text[256] = {};
      LVITEM item;
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      if (name == text) found = row;
    }
    ASSERT_GE(found, 0) << name << " is not listed";
    LVITEM chosen;
    chosen.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    chosen.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(found), reinterpret_cast<LPARAM>(&chosen));
    PostMessage(list, kWmLButtonDblClk, 0, 0);
    kvui::Pump();
  }

  // The conversations of the session dialog that is up; empty when none is.
  static std::vector<std::string> SessionTabs() {
    std::vector<std::string> captions;
    for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
      if (dialog->GetRoot().FindElementById(centre::kTabsId) == nullptr || dialog->GetSafeHwnd() == nullptr) continue;
      HWND tabs = Control(dialog->GetSafeHwnd(), centre::kTabsId);
      const auto count = tabs != nullptr ? static_cast<int32_t>(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0)) : 0;
      for (int32_t i = 0; i < count; ++i) {
        char text[256] = {};
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        captions.emplace_back(text);
      }
    }
    return captions;
  }
  static bool AnySessionDialog() {
    for (CElementDialog* dialog : CElementDialog::LiveDialogs())
      if (dialog->GetRoot().FindElementById(centre::kTabsId) != nullptr) return true;
    return false;
  }
  static std::vector<std::string> ErrorPrompts() {
    std::vector<std::string> shown;
    for (const kvui::PromptRecord& prompt : kvui::PromptTranscript())
      if (prompt.kind == "MessageBox") shown.push_back(prompt.text);
    return shown;
  }

  std::vector<Centre> second_projects_;
};

TEST_F(SharedSessionDialog, ClosingOneCentreLeavesTheOthersConversationsAndTheLastTakesTheDialogAlong) {
  NewMessageUser("alice", kMsgUserOnline);
  NewMessageUser("bob", kMsgUserOnline);
  second_projects_.reserve(1);
  Centre& north = SecondProject("/data/jobs/North.job");
  const HWND survey_centre = OpenCentre(env_.Get(), project_.Get());
  const HWND north_centre = OpenCentre(north.env.Get(), north.project.Get());
  ASSERT_NE(survey_centre, nullptr);
  ASSERT_NE(north_centre, nullptr);
  DoubleClickUser(survey_centre, "alice");
  EXPECT_EQ(SessionTabs(), std::vector<std::string>{"alice"});

  // The user closes the first centre; the second goes on.
  CloseCentre(survey_centre);
  ASSERT_FALSE(IsWindow(survey_centre));
  DoubleClickUser(north_centre, "bob");
  EXPECT_TRUE(ErrorPrompts().empty()) << ErrorPrompts().front();
  EXPECT_EQ(SessionTabs(), (std::vector<std::string>{"alice", "bob"})) << "the one dialog, with its conversations";

  CloseCentre(north_centre);
  ASSERT_FALSE(IsWindow(north_centre));
  EXPECT_FALSE(AnySessionDialog()) << "no centre uses the dialog any more";
}

}  // namespace
