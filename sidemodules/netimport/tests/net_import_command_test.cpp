// The command "Import from Internet": its entries, where it applies, what
// it answers before and while a view is open, and the module's
// registration from its code table.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include "platform/com/categories.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/views/view_site.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "sidemodules/netimport/tests/net_import_fixture.h"

namespace netimport::testing {
namespace {

// Handle 1 is the project, 2 a layer, 3 and 4 are points. The layer is there to spoil a selection
// of points in the applicability table.
std::string Job() {
  return R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/site.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Control</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">P2</p><ref id="50" h="1"/></obj>
</objects>
)";
}

class NetImportCommand : public NetImportTest {
 protected:
  // The job has to be loaded first: the service address is written into the project environment
  // that Load creates.
  NetImportCommand() {
    Load(Job());
    SetServiceAddress("127.0.0.1:8089");
  }
};

TEST_F(NetImportCommand, HasItsMainEntryAndOneSubCommandOnPoints) {
  uint32_t count = 0;
  ASSERT_EQ(command_->get_SubIdCount(&count), S_OK);
  EXPECT_EQ(count, 2u);
  // Both entries share name, comment and priority; only the command id tells them apart, 5843 for
  // entry 0 and 5844 for entry 1.
  for (int32_t sub : {0, 1}) {
    YString name, comment;
    uint32_t id = 0, priority = 0;
    EXPECT_EQ(command_->get_Name(sub, env_.Get(), &name), S_OK);
    EXPECT_EQ(command_->get_Comment(sub, &comment), S_OK);
    EXPECT_EQ(command_->get_CommandId(sub, &id), S_OK);
    EXPECT_EQ(command_->get_Priority(sub, &priority), S_OK);
    EXPECT_EQ(name, "Import from Internet");
    EXPECT_EQ(comment, "Import files from internet\nImport from Internet");
    EXPECT_EQ(id, sub == 0 ? 5843u : 5844u);
    EXPECT_EQ(priority, 2600u);
  }
  ComPtr<IKorvelToolsClassCategory> categories;
  ASSERT_EQ(command_->QueryInterface(IID_OF(IKorvelToolsClassCategory), categories.AsVoidOut()), S_OK);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelCommand), S_OK);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelClass), S_OK);
  // A category the command is not in is answered with S_FALSE, which is a success code, so the
  // exact value is compared.
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelImportFilter), S_FALSE);
}

TEST_F(NetImportCommand, AppliesToAFolderOnItsMainEntryAndToPointsOnItsSubCommand) {
  // Besides the two plain matches, the table swaps the entries, mixes a point with a layer, leaves
  // the selection empty and asks for entry 2, which lies past the count of two.
  const struct {
    std::initializer_list<uint32_t> objects;
    int32_t sub_id;
    HRESULT expected;
  } cases[] = {
      {{1}, 0, S_OK},     {{3, 4}, 1, S_OK},    {{3}, 0, S_FALSE}, {{1}, 1, S_FALSE},
      {{3, 2}, 1, S_FALSE}, {{}, 0, S_FALSE},     {{}, 1, S_FALSE},  {{3}, 2, S_FALSE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_->CmdIsApplicable(Set(c.objects).Get(), env_.Get(), c.sub_id, 0), c.expected)
        << "sub " << c.sub_id << ", " << c.objects.size() << " objects";
}

// Views are told apart by the first object of the selection alone. The test follows that key
// through opening, running again, and both ways of closing.
TEST_F(NetImportCommand, ASecondRunOnTheSameFirstObjectActivatesTheOpenViewAndMakesNoOther) {
  uint32_t flags = 0;
  EXPECT_EQ(command_->CmdCanExecute(nullptr, 1, &flags, env_.Get()), E_INVALIDARG);
  EXPECT_EQ(command_->CmdCanExecute(Set({3}).Get(), 1, &flags, nullptr), E_INVALIDARG);
  EXPECT_EQ(command_->CmdCanExecute(Set({}).Get(), 1, &flags, env_.Get()), S_FALSE);
  ASSERT_EQ(command_->CmdCanExecute(Set({3}).Get(), 1, &flags, env_.Get()), S_OK);
  // Bit 2 of the flags reports that a view is already open for the first object; nothing has been
  // opened yet.
  EXPECT_EQ(flags & 2u, 0u);

  ComPtr<IUnknown> first;
  // The view is filed under point 3, the first of the two, so the later questions with point 3
  // alone find it.
  ASSERT_EQ(Execute({3, 4}, 1, &first), S_OK);
  ASSERT_NE(ViewOf(first.Get()), nullptr);
  EXPECT_EQ(pages_made_, 1);
  EXPECT_EQ(Frames().size(), 1u);
  // Cleared before each question, so that a bit left from an earlier answer cannot pass for a new
  // one.
  flags = 0;
  ASSERT_EQ(command_->CmdCanExecute(Set({3}).Get(), 1, &flags, env_.Get()), S_OK);
  EXPECT_EQ(flags & 2u, 2u) << "a view is open for the first object";

  // Run again, the site brings the open view forward.
  const int32_t activations = kv::views::ViewActivationCount();
  // The second run succeeds but hands out no view, because the open one was only activated. The
  // page count stays at 1, which shows that no page was made and thrown away either.
  ComPtr<IUnknown> again;
  EXPECT_EQ(Execute({3}, 1, &again), S_OK);
  EXPECT_EQ(again.Get(), nullptr);
  EXPECT_EQ(pages_made_, 1);
  EXPECT_EQ(Frames().size(), 1u) << "no second view";
  // Compared with the count taken just before, so activations from earlier steps do not matter.
  EXPECT_EQ(kv::views::ViewActivationCount(), activations + 1);

  ComPtr<IUnknown> other;
  // Point 4 was part of the first selection, but not its first object, so no view is filed under
  // it.
  ASSERT_EQ(Execute({4}, 1, &other), S_OK);
  EXPECT_NE(ViewOf(other.Get()), nullptr) << "another first object has a view of its own";
  EXPECT_EQ(pages_made_, 2);
  EXPECT_EQ(Frames().size(), 2u);

  // The view closes itself: the site forgets it and closes its empty frame.
  ViewOf(first.Get())->Close();
  // Messages still waiting after the close are handled before the site is asked again.
  kvui::Pump();
  flags = 0;
  ASSERT_EQ(command_->CmdCanExecute(Set({3}).Get(), 1, &flags, env_.Get()), S_OK);
  EXPECT_EQ(flags & 2u, 0u) << "a closed view is not found";
  EXPECT_EQ(Frames().size(), 1u);

  // The host closes the other one's frame: that view is no longer found
  // either, and a new run makes a new view.
  SendMessage(Frames().back(), WM_SYSCOMMAND, SC_CLOSE, 0);
  // The test still holds both closed views, so the site forgets a view when its window goes and
  // does not wait for the last reference.
  EXPECT_TRUE(Frames().empty());
  flags = 0;
  ASSERT_EQ(command_->CmdCanExecute(Set({4}).Get(), 1, &flags, env_.Get()), S_OK);
  EXPECT_EQ(flags & 2u, 0u) << "a view whose frame was closed is not found";
  ComPtr<IUnknown> anew;
  ASSERT_EQ(Execute({4}, 1, &anew), S_OK);
  EXPECT_NE(ViewOf(anew.Get()), nullptr);
  // One page each for point 3, point 4 and the second run on point 4.
  EXPECT_EQ(pages_made_, 3);
}

TEST_F(NetImportCommand, ExecuteRefusesItsFlagAndMissingOrEmptySelections) {
  ComPtr<IUnknown> result;
  // The third argument is the flag. With 1 the command fails with a code of its own, although the
  // selection is a valid one.
  EXPECT_EQ(command_->CmdExecute(Set({3}).Get(), 1, 1, env_.Get(), nullptr, nullptr, &result), MakeHResult(0x8004040Eu));
  EXPECT_EQ(command_->CmdExecute(nullptr, 1, 0, env_.Get(), nullptr, nullptr, &result), E_INVALIDARG);
  EXPECT_EQ(command_->CmdExecute(Set({}).Get(), 1, 0, env_.Get(), nullptr, nullptr, &result), S_FALSE);
  // All three calls are turned down before a page is asked for.
  EXPECT_EQ(pages_made_, 0);
}

// Two separate causes of failure are tried in turn. In both the command must report an error, hand
// out nothing and leave nothing behind in the view site.
TEST_F(NetImportCommand, WithoutAServiceAddressOrAPageNoViewIsMade) {
  // No page can be shown (no display): the view cannot be made.
  scripted_ = false;
  ComPtr<IUnknown> view;
  EXPECT_TRUE(FAILED(Execute({3}, 1, &view)));
  EXPECT_EQ(view.Get(), nullptr);
  // Pages can be made again, so the next failure can only come from the address.
  scripted_ = true;
  // A failure of Init is the command's: an address with no host.
  SetServiceAddress("");
  EXPECT_TRUE(FAILED(Execute({3}, 1, &view)));
  EXPECT_EQ(view.Get(), nullptr);
  uint32_t flags = 0;
  ASSERT_EQ(command_->CmdCanExecute(Set({3}).Get(), 1, &flags, env_.Get()), S_OK);
  EXPECT_EQ(flags & 2u, 0u) << "a view that failed is not found later";
}

// Gives the path with links resolved, to compare with the module path in the registry; a path that
// cannot be resolved is returned unchanged.
std::string Real(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// Does without the fixture: the command is reached only through what registration wrote, from
// program id to class id to a loaded module.
TEST(NetImportModule, RegistersItsCommandFromItsCodeTableAndUnregistersIt) {
  ASSERT_EQ(kv::SetRegistryFile(""), S_OK);
  ASSERT_EQ(kv::RegisterComModule(KV_NETIMPORT_MODULE), S_OK) << kv::LastLoaderError();
  kv::KeyTree tree;
  ASSERT_EQ(kv::ReadRegistry(&tree), S_OK);
  const std::string clsid = kv::GuidToText(CLSID_NetImportCmd);
  const std::string key = "CLSID\\" + clsid;
  EXPECT_EQ(tree.GetText("Korvel.NetImportCmd.1\\CLSID"), clsid);
  EXPECT_EQ(tree.GetText("Korvel.NetImportCmd\\CurVer"), "Korvel.NetImportCmd.1");
  EXPECT_EQ(tree.GetText(key + "\\ProgID"), "Korvel.NetImportCmd.1");
  EXPECT_EQ(tree.GetText(key + "\\InprocServer32"), Real(KV_NETIMPORT_MODULE));
  EXPECT_EQ(tree.GetText(key + "\\InprocServer32", "ThreadingModel"), "Both");
  std::vector<CLSID> commands;
  ASSERT_EQ(kv::ClassesOfCategory(CATID_KorvelCommand, &commands), S_OK);
  EXPECT_NE(std::find(commands.begin(), commands.end(), CLSID_NetImportCmd), commands.end());
  EXPECT_FALSE(tree.KeyExists("TypeLib")) << "the module carries no type library";

  // The name without a version must lead to the class as well, and creating the object proves that
  // the registered path can be loaded.
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID("Korvel.NetImportCmd", &found), S_OK);
  ComPtr<IPropertyObjectCommand> command;
  ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                             command.AsVoidOut()),
            S_OK);
  uint32_t id = 0;
  EXPECT_EQ(command->get_CommandId(1, &id), S_OK);
  EXPECT_EQ(id, 5844u);
  // The object is let go before its module is unregistered.
  command = nullptr;

  ASSERT_EQ(kv::RegisterComModule(KV_NETIMPORT_MODULE, false), S_OK) << kv::LastLoaderError();
  // Read again, because the tree filled earlier still shows the keys from before the removal.
  ASSERT_EQ(kv::ReadRegistry(&tree), S_OK);
  EXPECT_FALSE(tree.KeyExists(key));
  EXPECT_FALSE(tree.KeyExists("Korvel.NetImportCmd.1"));
  EXPECT_FALSE(tree.KeyExists("Korvel.NetImportCmd"));
}

}  // namespace
}  // namespace netimport::testing
