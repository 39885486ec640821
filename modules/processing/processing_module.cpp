// The processing module: the processing engine and, around it, what its
// runs need from the start: the undo templates of a run (an undone run may
// be redone from its class id) and the settings dialog of the automatic
// import behind the options' Setup button.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/options/auto_import_elem.h"
#include "processing/engine/undo/processing_undo_action.h"
#include "processing/results/autoimport/settings_page.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_ProcessingEngine, TProcessingEngine)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KVProcessingLib; }

namespace {

class CProcessingApp : public CModuleApp {
 public:
  bool InitInstance() override {
    RegisterProcessingUndoActionTemplates();
    SetAutoImportSettingsRunner(&RunNetImportSettings);
    return CModuleApp::InitInstance();
  }
  int ExitInstance() override {
    SetAutoImportSettingsRunner(nullptr);
    UnregisterProcessingUndoActionTemplates();
    return CModuleApp::ExitInstance();
  }
};

}  // namespace

CProcessingApp theApp;
