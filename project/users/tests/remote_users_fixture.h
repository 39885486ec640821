// The remote users dialog over a project, with VumoData loaded as the host
// loads it and the dialog's strings in this binary's string table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "collaboration/tests/vumo_module_fixture.h"
#include "platform/ui/prompt_script.h"
#include "project/users/project_user_list.h"
#include "project/users/remote_users_dlg.h"
#include "project/users/remote_users_tree.h"

class RemoteUsersTest : public VumoModuleTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The dialog over the project, its windows made as DoModal makes them.
  std::unique_ptr<CRemoteUsersDlg> OpenDialog();
  static void Answer(const std::string& caption, const char* answer) {
    kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }
  static std::vector<std::string> Warnings();
  // The names kept by the project's rights objects, in set order.
  std::vector<YString> GrantNames() const;
  // The names the project's user list shows.
  static std::vector<YString> ListedNames(CRemoteUsersDlg& dialog);
  // The tree's items as "path" texts, depth first.
  static std::vector<std::string> TreeLines(const CTreeControl& tree);
  void Join(IPropertyObject* user, IPropertyObject* group);
  static bool Press(CRemoteUsersDlg& dialog, int32_t id);

  ComPtr<IPropertyObject> project_;
};
