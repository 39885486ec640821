#include "framework/module/registry_update.h"

#include <string>

#include "platform/com/registrar.h"

HRESULT UpdateRegistryFromResource(HINSTANCE module, uint32_t resource_id, bool do_register) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  HRESULT hr = FindResource(module, "REGISTRY", resource_id, LANG_NEUTRAL_ID, &data, &size);
  if (FAILED(hr)) return hr;
  std::string path = GetModuleFileName(module);
  if (path.empty()) return E_UNEXPECTED;
  std::string quoted;
  for (char c : path) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return kv::RunRegistryScript(std::string_view(reinterpret_cast<const char*>(data), size),
                               {{"Module", quoted}, {"Module_Raw", path}}, do_register);
}
