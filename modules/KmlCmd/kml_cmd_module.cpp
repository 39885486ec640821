// The KmlCmd module: the two KML export filters. The Earth view commands
// (TEarthCADViewCommand 5830, TEarthMapViewCommand 5831) join this map
// when their code is built.
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "kml/export/kml_export_filters.h"

inline constexpr GUID LIBID_KmlCmd = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e8ff");

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_KmlExport, TKmlExportFilter)
  KV_OBJECT_ENTRY(CLSID_KmlMapExport, TKmlMapExportFilter)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KmlCmd; }

CModuleApp theApp;
