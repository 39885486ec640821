// The NetImport module: the web import command ("Import from Internet",
// 5843). Registered from code (no registry script, no type library).
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "sidemodules/netimport/net_import_command.h"

inline constexpr GUID LIBID_NetImport = MakeGuid("5c6d8e21-0b4f-4a7e-9c3d-2e1f7a5b58ff");

using netimport::CNetImportCmd;

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_NetImportCmd, CNetImportCmd)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_NetImport; }

CModuleApp theApp;
