// A COM module registered once per process onto the registry file a test
// fixture gives each test (platform/testing/registered_once.h).
#pragma once

#include <string>

#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/testing/registered_once.h"

namespace kv_testing {

inline HRESULT RegisterComModuleOnce(const std::string& path) {
  const std::string registry = kv::GetRegistryFile();
  if (registry.empty()) return kv::RegisterComModule(path);  // an in-memory registry
  HRESULT hr = S_OK;
  RegisterOnce(registry, path, [&] { return (hr = kv::RegisterComModule(path)) == S_OK; });
  return hr;
}

}  // namespace kv_testing
