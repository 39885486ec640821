// The selection module (select.so): ten command classes, each in the
// categories of host classes and commands.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "select/arrange/arrange_tables_command.h"
#include "select/gps/select_gps_obs_dialog.h"
#include "select/gps/select_gps_occups_dialog.h"
#include "select/points/select_points_dialog.h"
#include "select/related/show_related_command.h"
#include "select/ts/select_ts_occups_dialog.h"
#include "select/tsobs/select_ts_obs_dialog.h"
#include "select/whole/whole_selection_commands.h"

// A command of this module takes a row here, pairing its class id with its class, and the include
// of its header above. KvModuleObjectMap returns the array itself and not a copy.
KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_SelectAllCommand, TSelectAllCommand)
  KV_OBJECT_ENTRY(CLSID_SelectNoneCommand, TSelectNoneCommand)
  KV_OBJECT_ENTRY(CLSID_InvertSelectionCommand, TInvertSelectionCommand)
  KV_OBJECT_ENTRY(CLSID_SelectPointsCommand, TSelectPointsCommand)
  KV_OBJECT_ENTRY(CLSID_SelectTSOccupsCommand, TSelectTSOccupsCommand)
  KV_OBJECT_ENTRY(CLSID_SelectGPSOccupsCommand, TSelectGPSOccupsCommand)
  KV_OBJECT_ENTRY(CLSID_SelectTSObsCommand, TSelectTSObsCommand)
  KV_OBJECT_ENTRY(CLSID_SelectGPSObsCommand, TSelectGPSObsCommand)
  KV_OBJECT_ENTRY(CLSID_ArrangeTablesBySelCommand, CArrangeTablesBySelCmd)
  KV_OBJECT_ENTRY(CLSID_ShowRelatedObjectsCommand, CShowRelatedObjectsCmd)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
// Returned by reference, so the id named here must outlive the call; a local or temporary GUID
// would not do.
const GUID& KvModuleTypeLibId() { return LIBID_KVSelectLib; }

// The base application is used as it stands, so the module has no start or exit work of its own,
// unlike one that overrides InitInstance and ExitInstance.
CModuleApp theApp;
