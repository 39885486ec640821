// The built EpochGrid module as the host meets it: registered into a
// registry of the test's own, it names "Korvel.EpochGrid.1" with its
// description, its command "Epoch View" with shortcut and command id, and
// answers the views' options object with both column sets.
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <utility>

#include "epochgrid/epoch_command.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "framework/propobj/property_access.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_calls.h"
#include "platform/com/service_provider.h"
#include "platform/host/views/view_site.h"
#include "platform/shell/html_help.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/splitter.h"

namespace epochgrid {
namespace {

std::string ModulePath() {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/EpochGrid.so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

struct EpochGridModuleTest : testing::EpochGridTest {
  void SetUp() override {
    char tmpl[] = "/tmp/kvepochreg-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile(dir + "/registry.reg"), S_OK);
  }
  void TearDown() override {
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(EpochGridModuleTest, RegistersTheEpochViewCommandWithItsTexts) {
  void* module = nullptr;
  ASSERT_EQ(kv::LoadComModule(ModulePath(), &module), S_OK) << kv::LastLoaderError();
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  kv::KeyTree t;
  ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
  const std::string id = kv::GuidToText(CLSID_EpochGrid);
  const std::string key = "CLSID\\" + id;
  EXPECT_EQ(t.GetText("Korvel.EpochGrid.1\\CLSID"), id);
  EXPECT_EQ(t.GetText("Korvel.EpochGrid\\CurVer"), "Korvel.EpochGrid.1");
  EXPECT_EQ(t.GetText(key), "EpochGrid Class");
  EXPECT_EQ(t.GetText(key, "Description"), "Korvel Tools\\Epoch View");
  EXPECT_EQ(t.GetText(key + "\\InprocServer32", "ThreadingModel"), "Both");
  for (const CATID& category : {CATID_KorvelClass, CATID_KorvelCommand})
    EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category)));

  ComPtr<IPropertyObjectCommand> command;
  ASSERT_EQ(CoCreateInstance(CLSID_EpochGrid, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                             command.AsVoidOut()),
            S_OK);
  YString name, comment;
  ASSERT_EQ(command->get_Name(0, nullptr, &name), S_OK);
  EXPECT_EQ(name, "Epoch View");
  ASSERT_EQ(command->get_Comment(0, &comment), S_OK);
  EXPECT_EQ(comment, "Open Epoch View of occupation\nEpoch View");
  uint32_t command_id = 0, priority = 0;
  command->get_CommandId(0, &command_id);
  command->get_Priority(0, &priority);
  EXPECT_EQ(command_id, 5900u);
  EXPECT_EQ(priority, 2000u);
  auto options = command.As<IPropertyObject>();
  ASSERT_TRUE(options);
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropLeftColumns, 11), 11);
  EXPECT_EQ(GetPropertyUShort(options.Get(), kPropDefaultRightColumns, 8), 8);
}

// The host runs the module's command for an occupation: the view goes to
// its view site, and help asked for on a column of either list (the hit
// test, then WM_COMMANDHELP from the message loop) shows the column's popup
// from the module's own help file.
TEST_F(EpochGridModuleTest, HelpOnAColumnOfTheHostsViewShowsItsPopupFromTheModulesHelpFile) {
  void* module = nullptr;
  ASSERT_EQ(kv::LoadComModule(ModulePath(), &module), S_OK) << kv::LastLoaderError();
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(reg(), S_OK);
  ComPtr<IPropertyObject> occupation = ImportOccupation("07590920.05o");
  ASSERT_TRUE(occupation);
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  selection.insert(occupation.Get(), false);
  ASSERT_EQ(KVCoExecCommand(env.Get(), CLSID_EpochGrid, selection.get(), 0, 0, nullptr, nullptr, nullptr, false), S_OK);

  ComPtr<IServiceProvider> services = env.As<IServiceProvider>();
  ComPtr<IPropertyObjectViewSite> site;
  ASSERT_TRUE(services);
  ASSERT_EQ(services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite), site.AsVoidOut()),
            S_OK);
  ComPtr<IPropertyObjectView> view;
  ASSERT_EQ(site->FindView(CLSID_EpochGrid, occupation.Get(), &view), S_OK) << "the view site holds it";
  struct Closer {
    IPropertyObjectViewSite* site;
    IPropertyObjectView* view;
    ~Closer() {
      site->CloseView(view);
      kvui::Pump();
    }
  } closer{site.Get(), view.Get()};
  // The first epoch's signals fill the contents pane once its timer ran.
  kvui::AdvanceClock(200);
  kvui::Pump();
  HWND window = nullptr;
  ASSERT_EQ(view->get_Window(&window), S_OK);
  kvshell::ResetHelpRequests();
  const LPARAM row_point = ((kHeaderHeight + 5) << 16) | 5;
  int32_t lists = 0;
  // The first row of each list's first column, Time: its help id 1009 on
  // the epochs list, 1000 on the contents list.
  const std::pair<int32_t, LRESULT> panes[] = {{AFX_IDW_PANE_FIRST, 1009}, {AFX_IDW_PANE_FIRST + 1, 1000}};
  for (const auto& [pane, help_id] : panes) {
    HWND list = nullptr;
    std::vector<HWND> walk{window};
    while (!walk.empty() && list == nullptr) {
      HWND at = walk.back();
      walk.pop_back();
      if (at != window && GetDlgCtrlID(at) == pane) list = at;
      for (HWND child : GetChildWindows(at)) walk.push_back(child);
    }
    ASSERT_NE(list, nullptr) << pane;
    const LRESULT id = SendMessage(list, WM_HELPHITTEST, 0, row_point);
    ASSERT_EQ(id, help_id) << pane;
    ASSERT_TRUE(PostMessage(list, WM_COMMANDHELP, 0, id));
    kvui::Pump();
    const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(++lists));
    EXPECT_EQ(requests.back().command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(requests.back().topic, static_cast<uint32_t>(id));
    EXPECT_NE(requests.back().file.find("/Help/EpochGrid.chm"), std::string::npos) << requests.back().file;
  }
}

}  // namespace
}  // namespace epochgrid
