// The KVProject module: its classes, its entry points, and the start-up that
// ties the project to the remote collaboration module it links by name.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "project/dialogs/remote_access.h"
#include "project/handles/undo_action_templates.h"
#include "project/object/korvel_tools_project.h"
#include "project/object/project_export_filter.h"
#include "project/object/project_import_filter.h"
#include "project/users/remote_users_dlg.h"

// Exported by VumoData.
KV_MODULE_EXPORT HRESULT IsRemoteClientStarted(IUnknown* environment);

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_KorvelToolsProject, TKorvelToolsProject)
  KV_OBJECT_ENTRY(CLSID_KVProjectImportFilter, KVProjectImportFilter)
  KV_OBJECT_ENTRY(CLSID_KVProjectExportFilter, KVProjectExportFilter)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KVProject; }

namespace {

class CKVProjectApp : public CModuleApp {
 public:
  bool InitInstance() override {
    // The undo of a handle-map change may be rebuilt from its class id, so
    // the class objects exist before any project does.
    RegisterProjectUndoActions();
    kvproject::SetRemoteClientStartedQuery(&IsRemoteClientStarted);
    kvproject::SetRemoteUsersDialogOpener(&RunRemoteUsersDialog);
    return CModuleApp::InitInstance();
  }
};

}  // namespace

CKVProjectApp theApp;
