// The EpochGrid module: the "Epoch View" command. Its options class has no
// object-map row: its factory is made on first use.
#include "epochgrid/epoch_command.h"
#include "epochgrid/epoch_grid_options.h"
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(epochgrid::CLSID_EpochGrid, CEpochGridCommand)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return epochgrid::LIBID_KVEpochGridLib; }

namespace {
class CEpochGridApp : public CModuleApp {
 public:
  int ExitInstance() override {
    epochgrid::ReleaseColumnItemTables();
    return CModuleApp::ExitInstance();
  }
};
}  // namespace

CEpochGridApp theApp;
