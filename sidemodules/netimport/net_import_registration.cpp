// The command class's registry keys, written from this table (the module
// carries no registry script): the version-dependent and -independent
// ProgIDs, the class key with its in-process server (this module's file)
// and threading model. The categories come from the class's category map.
#include "framework/module/module_instance.h"
#include "platform/com/guid_text.h"
#include "platform/com/registry.h"
#include "platform/objcore/resources.h"
#include "sidemodules/netimport/net_import_command.h"

namespace netimport {
namespace {

constexpr const char* kDescription = "NetImportCmd Class";

}  // namespace

HRESULT CNetImportCmd::UpdateRegistry(BOOL do_register) {
  const std::string clsid = kv::GuidToText(CLSID_NetImportCmd);
  const std::string class_key = "CLSID\\" + clsid;
  const std::string progid = kNetImportProgId;
  const std::string independent = kNetImportVersionIndependentProgId;
  if (!do_register) {
    return kv::UpdateRegistry([&](kv::KeyTree& tree) {
      tree.DeleteKey(progid);
      tree.DeleteKey(independent);
      // The categories go first (their own step); what is left of the
      // class key goes with them.
      tree.DeleteKey(class_key + "\\InprocServer32");
      tree.DeleteKey(class_key + "\\ProgID");
      tree.DeleteKey(class_key + "\\VersionIndependentProgID");
      if (tree.SubKeys(class_key).empty()) tree.DeleteKey(class_key);
      return S_OK;
    });
  }
  const std::string module_path = GetModuleFileName(GetModuleInstance());
  if (module_path.empty()) return E_FAIL;
  return kv::UpdateRegistry([&](kv::KeyTree& tree) {
    using Value = kv::KeyValue;
    const bool written = tree.SetValue(progid, "", Value::Text(kDescription)) &&
                         tree.SetValue(progid + "\\CLSID", "", Value::Text(clsid)) &&
                         tree.SetValue(independent, "", Value::Text(kDescription)) &&
                         tree.SetValue(independent + "\\CLSID", "", Value::Text(clsid)) &&
                         tree.SetValue(independent + "\\CurVer", "", Value::Text(progid)) &&
                         tree.SetValue(class_key, "", Value::Text(kDescription)) &&
                         tree.SetValue(class_key + "\\ProgID", "", Value::Text(progid)) &&
                         tree.SetValue(class_key + "\\VersionIndependentProgID", "", Value::Text(independent)) &&
                         tree.SetValue(class_key + "\\InprocServer32", "", Value::Text(module_path)) &&
                         tree.SetValue(class_key + "\\InprocServer32", "ThreadingModel", Value::Text("Both"));
    return written ? S_OK : REGDB_E_WRITEREGDB;
  });
}

}  // namespace netimport
