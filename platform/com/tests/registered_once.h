// Module registration for test fixtures that give every test a fresh
// registry file. Registering a module rewrites the registry file for each of
// its classes and categories, most of a simple test's time under the
// sanitizers, and such fixtures register the same modules onto the same
// empty registry before every test. Registration is deterministic: the file
// it leaves depends only on the file it found and the module. So the first
// registration of a module onto a given registry in a process runs the
// module's own registration, and a later one writes what that one wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "platform/com/loader.h"
#include "platform/com/registry.h"

namespace kv_testing {

inline HRESULT RegisterComModuleOnce(const std::string& path) {
  static std::map<std::pair<std::string, std::string>, std::string> written;
  const std::string registry = kv::GetRegistryFile();
  if (registry.empty()) return kv::RegisterComModule(path);  // an in-memory registry
  const auto read = [&] {
    std::ifstream in(registry, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A missing registry and an empty file are not the same start.
  const std::string found = std::filesystem::exists(registry) ? "+" + read() : std::string("-");
  const auto key = std::make_pair(found, path);
  if (const auto known = written.find(key); known != written.end()) {
    std::ofstream(registry, std::ios::binary | std::ios::trunc) << known->second;
    return S_OK;
  }
  const HRESULT hr = kv::RegisterComModule(path);
  if (hr == S_OK) written[key] = read();
  return hr;
}

}  // namespace kv_testing
