/*
 * Writes and deletes the registry keys of a type library, each call making its changes in a single
 * UpdateRegistry callback. Registering uses version 1.0, while removal takes the version from its
 * caller.
 */
#include "platform/com/type_library.h"

#include "platform/com/guid_text.h"
#include "platform/com/registry.h"

HRESULT RegisterTypeLib(REFGUID libid, const std::string& name, const std::string& module_path,
                        const std::string& help_dir) {
  std::string key = "TypeLib\\" + kv::GuidToText(libid) + "\\1.0";
  return kv::UpdateRegistry([&](kv::KeyTree& t) {
    t.SetValue(key, "", kv::KeyValue::Text(name));
    t.SetValue(key + "\\0\\linux", "", kv::KeyValue::Text(module_path));
    t.SetValue(key + "\\HELPDIR", "", kv::KeyValue::Text(help_dir));
    return S_OK;
  });
}

HRESULT UnRegisterTypeLib(REFGUID libid, uint16_t major, uint16_t minor) {
  std::string lib = "TypeLib\\" + kv::GuidToText(libid);
  std::string key = lib + "\\" + std::to_string(major) + "." + std::to_string(minor);
  return kv::UpdateRegistry([&](kv::KeyTree& t) {
    if (!t.DeleteKey(key)) return TYPE_E_REGISTRYACCESS;
    // Checked after the version is deleted: other versions under the same library keep the parent
    // key alive.
    if (t.SubKeys(lib).empty()) t.DeleteKey(lib);
    return S_OK;
  });
}
