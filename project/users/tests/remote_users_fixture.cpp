#include "project/users/tests/remote_users_fixture.h"

#include <cstring>
#include <iterator>

#include "framework/module/module_instance.h"

namespace {

#define KV_STRING(id, text) {"STRING", id, LANG_NEUTRAL_ID, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
const ResourceEntry kStrings[] = {
    KV_STRING(227, "Remote Users Management"), KV_STRING(228, ">>"), KV_STRING(229, "<<"),
    KV_STRING(230, "Add User"), KV_STRING(231, "Add Group"), KV_STRING(232, "Remove"),
    KV_STRING(233, "All Users"), KV_STRING(234, "Properties"), KV_STRING(235, "Warning"),
    KV_STRING(236, "Some users will be removed"), KV_STRING(237, "All groups and users will be removed"),
    KV_STRING(238, "Group"), KV_STRING(239, "User"), KV_STRING(240, "Close"),
    KV_STRING(241, "User will be removed"), KV_STRING(242, "Properties"),
};
#undef KV_STRING
const ResourceTable kTable{kStrings, std::size(kStrings)};

void Lines(const CTreeControl& tree, HTREEITEM item, const std::string& prefix, std::vector<std::string>* out) {
  for (; item != nullptr; item = tree.GetNextSiblingItem(item)) {
    const std::string path = prefix.empty() ? tree.GetItemText(item) : prefix + "/" + tree.GetItemText(item);
    out->push_back(path);
    Lines(tree, tree.GetChildItem(item), path, out);
  }
}

}  // namespace

void RemoteUsersTest::SetUp() {
  VumoModuleTest::SetUp();
  RegisterModuleResources(GetModuleInstance(), &kTable);
  kvui::ResetPromptScript();
  project_ = New(CLSID_HostProject);
}

void RemoteUsersTest::TearDown() {
  kvui::ResetPromptScript();
  UnregisterModuleResources(GetModuleInstance());
  project_.Reset();
  VumoModuleTest::TearDown();
}

std::unique_ptr<CRemoteUsersDlg> RemoteUsersTest::OpenDialog() {
  ComPtr<IPropertyObjectSet> objects;
  EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &objects), S_OK);
  objects->insert(project_.Get(), 0, nullptr, -1);
  auto dialog = std::make_unique<CRemoteUsersDlg>(nullptr, objects.Get(), env_.Get());
  EXPECT_TRUE(dialog->Create());
  return dialog;
}

std::vector<std::string> RemoteUsersTest::Warnings() {
  std::vector<std::string> warnings;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript())
    if (!r.warning.empty()) warnings.push_back(r.warning);
  return warnings;
}

std::vector<YString> RemoteUsersTest::GrantNames() const {
  ComPtr<IPropertyObjectSet> set;
  project_->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &set);
  std::vector<YString> names;
  for (uint32_t i = 0; set && i < set->count(); ++i) {
    ComPtr<IPropertyObject> m;
    set->get_at(i, &m);
    names.push_back(Text(m.Get(), kRemoteName));
  }
  return names;
}

std::vector<YString> RemoteUsersTest::ListedNames(CRemoteUsersDlg& dialog) {
  std::vector<YString> names;
  for (const ComPtr<IPropertyObject>& row : dialog.GetList()->Rows()) names.push_back(Text(row.Get(), kRemoteObject));
  return names;
}

std::vector<std::string> RemoteUsersTest::TreeLines(const CTreeControl& tree) {
  std::vector<std::string> lines;
  Lines(tree, tree.GetRootItem(), "", &lines);
  return lines;
}

void RemoteUsersTest::Join(IPropertyObject* user, IPropertyObject* group) {
  ComPtr<IPropertyObjectSet> groups;
  ASSERT_EQ(user->get_Members(kRemoteMembership, nullptr, &groups), S_OK);
  ASSERT_EQ(groups->insert(group, 1, nullptr, -1), S_OK);
}

bool RemoteUsersTest::Press(CRemoteUsersDlg& dialog, int32_t id) {
  return dialog.PressElement(dialog.GetRoot().FindElementById(id));
}
