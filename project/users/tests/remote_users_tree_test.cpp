// The users-and-groups tree: in step with the store through posts, in
// natural order, and users dragged between groups or onto the project.
#include "framework/module/module_instance.h"
#include "platform/dialogs/object_drag_data.h"
#include "platform/objcore/resources.h"
#include "project/users/tests/remote_users_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class RemoteUsersTree : public RemoteUsersTest {
 protected:
  // The scripted drop on the tree item at that path.
  static std::string DropOn(CRemoteUsersDlg& dialog, const char* path, bool ctrl) {
    CRemoteUsersDlg::CRemoteUsersTreeElem& tree = *dialog.GetTree();
    CRect rect;
    EXPECT_TRUE(tree.GetItemRect(tree.FindItem(path), &rect)) << path;
    return std::to_string(kIdUsersTree) + " 5 " + std::to_string(rect.top + 1) + (ctrl ? " ctrl" : "");
  }
  static void Drag(CRemoteUsersDlg& dialog, const char* path, const std::string& drop) {
    Answer("", drop.c_str());
    CRemoteUsersDlg::CRemoteUsersTreeElem& tree = *dialog.GetTree();
    tree.OnBeginDrag(tree.FindItem(path));
  }
};

TEST_F(RemoteUsersTree, FollowsTheStoreThroughPosts) {
  ComPtr<IPropertyObject> p10 = Shared(CLSID_RemoteUsersGroup, "P10");
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  const CTreeControl& tree = *dialog->GetTree();
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/P10"}));

  ComPtr<IPropertyObject> p2 = Shared(CLSID_RemoteUsersGroup, "P2");
  ComPtr<IPropertyObject> upper = Shared(CLSID_RemoteUser, "Ewa");
  ComPtr<IPropertyObject> lower = Shared(CLSID_RemoteUser, "ewa");
  ComPtr<IPropertyObject> adam = Shared(CLSID_RemoteUser, "Adam");
  ComPtr<IPropertyObject> loner = Shared(CLSID_RemoteUser, "Loner");
  Join(upper.Get(), p2.Get());
  Join(lower.Get(), p2.Get());
  Join(adam.Get(), p2.Get());
  Join(adam.Get(), p10.Get());
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/P2", "All Users/P2/Adam", "All Users/P2/Ewa",
                                    "All Users/P2/ewa", "All Users/P10", "All Users/P10/Adam"}))
      << "numbers by value; equal texts in insertion order; a user without a group nowhere";

  // A renamed user moves to its place; a renamed group stays until the tree is filled anew.
  ASSERT_EQ(SetText(adam.Get(), kRemoteName, "Zoe"), S_OK);
  ASSERT_EQ(SetText(p2.Get(), kRemoteName, "Q"), S_OK);
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/P2", "All Users/P2/Ewa", "All Users/P2/ewa",
                                    "All Users/P2/Zoe", "All Users/P10", "All Users/P10/Zoe"}));

  ComPtr<IPropertyObjectSet> groups;
  ASSERT_EQ(p10->get_Members(kRemoteMembership, nullptr, &groups), S_OK);
  ASSERT_EQ(groups->erase(adam.Get(), 1, nullptr), S_OK);
  ASSERT_EQ(Collection(CLSID_RemoteUsersGroup)->erase(p2.Get(), 1, nullptr), S_OK);
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/P10"}));
}

TEST_F(RemoteUsersTree, ItemsShowTheImageOfTheirKind) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());
  std::unique_ptr<CRemoteUsersDlg> without = OpenDialog();
  EXPECT_EQ(without->GetTree()->GetImageCount(), 0) << "no bitmap: a tree without images";
  without.reset();

  // The three 16-pixel images of one 48 x 16 bitmap (its bits do not matter here).
  static const unsigned char kBits[] = {'B', 'M'};
  static const ResourceEntry kWithBitmap[] = {{"STRING", 233, LANG_NEUTRAL_ID,
                                               reinterpret_cast<const unsigned char*>("All Users"), 9},
                                              {"BITMAP", 10000, LANG_NEUTRAL_ID, kBits, sizeof kBits}};
  static const ResourceTable kTable{kWithBitmap, 2};
  UnregisterModuleResources(GetModuleInstance());
  RegisterModuleResources(GetModuleInstance(), &kTable);
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  const CTreeControl& tree = *dialog->GetTree();
  EXPECT_EQ(dialog->GetTree()->GetImageCount(), 3);
  const struct {
    const char* path;
    int32_t image;
  } cases[] = {{"All Users", 0}, {"All Users/Field", 1}, {"All Users/Field/Anna", 2}};
  for (const auto& c : cases) {
    int32_t image = -1, selected = -1;
    ASSERT_TRUE(tree.GetItemImage(tree.FindItem(c.path), &image, &selected)) << c.path;
    EXPECT_EQ(image, c.image) << c.path;
    EXPECT_EQ(selected, c.image) << c.path;
  }
}

TEST_F(RemoteUsersTree, UsersDraggedBetweenGroupsJoinOrMove) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> office = Shared(CLSID_RemoteUsersGroup, "Office");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> bob = Shared(CLSID_RemoteUser, "Bob");
  Join(anna.Get(), field.Get());
  Join(bob.Get(), field.Get());
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  const CTreeControl& tree = *dialog->GetTree();

  Drag(*dialog, "All Users/Field/Anna", DropOn(*dialog, "All Users/Office", false));
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/Field", "All Users/Field/Anna", "All Users/Field/Bob",
                                    "All Users/Office", "All Users/Office/Anna"}));
  Drag(*dialog, "All Users/Field/Bob", DropOn(*dialog, "All Users/Office", true));
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/Field", "All Users/Field/Anna", "All Users/Office",
                                    "All Users/Office/Anna", "All Users/Office/Bob"}));

  const Lines before = TreeLines(tree);
  // Moving a user onto its own group would only take it out of the group.
  Drag(*dialog, "All Users/Office/Bob", DropOn(*dialog, "All Users/Office", true));
  // A user item takes no users; nor does the root or a group dragged inside the tree.
  Drag(*dialog, "All Users/Field/Anna", DropOn(*dialog, "All Users/Office/Bob", false));
  Drag(*dialog, "All Users/Office/Bob", DropOn(*dialog, "All Users", false));
  Drag(*dialog, "All Users/Field", DropOn(*dialog, "All Users/Office", false));
  EXPECT_EQ(TreeLines(tree), before);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

TEST_F(RemoteUsersTree, DirectDropsOnAUserItemOrForeignDataAreRefused) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> carl = Shared(CLSID_RemoteUser, "Carl");
  Join(anna.Get(), field.Get());
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  CRemoteUsersDlg::CRemoteUsersTreeElem& tree = *dialog->GetTree();

  ComPtr<IPropertyObjectSet> set;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
  set->insert(carl.Get(), 0, nullptr, -1);
  ComPtr<CDragDropDataObject> data = ComPtr<CDragDropDataObject>::Adopt(CDragDropDataObject::Create());
  ASSERT_EQ(data->SetObjects(set.Get()), S_OK);
  CRect rect;
  ASSERT_TRUE(tree.EnsureVisible(tree.FindItem("All Users/Field/Anna")));
  ASSERT_TRUE(tree.GetItemRect(tree.FindItem("All Users/Field/Anna"), &rect));
  POINTL on_anna{5, rect.top + 1};
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(tree.DragEnter(data.Get(), 0, on_anna, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_EQ(tree.Drop(data.Get(), 0, on_anna, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/Field", "All Users/Field/Anna"}));
  EXPECT_EQ(tree.DragEnter(data.Get(), 0, on_anna, nullptr), E_INVALIDARG);

  // A drop on the group takes the user in.
  ASSERT_TRUE(tree.GetItemRect(tree.FindItem("All Users/Field"), &rect));
  EXPECT_EQ(tree.Drop(data.Get(), MK_CONTROL, POINTL{5, rect.top + 1}, &effect), S_OK);
  EXPECT_EQ(effect, DROPEFFECT_MOVE);
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/Field", "All Users/Field/Anna", "All Users/Field/Carl"}));

  // The drop target is the element itself and counts nothing.
  ComPtr<IDropTarget> target;
  EXPECT_EQ(tree.QueryInterface(IID_OF(IDropTarget), target.AsVoidOut()), S_OK);
  EXPECT_EQ(target.Get(), static_cast<IDropTarget*>(&tree));
  EXPECT_EQ(tree.QueryInterface(IID_OF(IDataObject), target.AsVoidOut()), E_NOINTERFACE);
}

TEST_F(RemoteUsersTree, UsersAndGroupsDraggedOntoTheListJoinTheProject) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  const std::string on_list = std::to_string(kIdProjectUserList) + " 0 0";
  Drag(*dialog, "All Users/Field/Anna", on_list + " ctrl");
  Drag(*dialog, "All Users/Field", on_list);
  EXPECT_EQ(GrantNames(), (std::vector<YString>{"Anna", "Field"}));
  EXPECT_EQ(TreeLines(*dialog->GetTree()), (Lines{"All Users", "All Users/Field", "All Users/Field/Anna"}))
      << "a link leaves the tree as it was";
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

}  // namespace
