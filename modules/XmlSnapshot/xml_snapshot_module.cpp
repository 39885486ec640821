// The XmlSnapshot module: the "XML Dump" export filter (command 5098).
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "sidemodules/xmlsnapshot/xml_dump_filter.h"

// KvModuleTypeLibId returns a reference to this constant, so it has to live at namespace scope and
// not inside a function's temporary.
inline constexpr GUID LIBID_XmlSnapshotLib = MakeGuid("9c3a5e10-2f47-4d8b-a611-5e0b7c2d50ff");

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_XMLDumpExportFilter, TXMLDumpExportFilter)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_XmlSnapshotLib; }

// The base application is enough: this module adds no start or exit steps.
CModuleApp theApp;
