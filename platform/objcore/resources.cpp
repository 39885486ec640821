#include "platform/objcore/resources.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Modules register from their attach code, which may run on any thread
// that loads them, while lookups come from every thread.
struct ResourceRegistry {
  std::mutex mutex;
  std::unordered_map<HINSTANCE, const ResourceTable*> tables;
};

ResourceRegistry& Registry() {
  static ResourceRegistry registry;
  return registry;
}

const ResourceTable* TableOf(HINSTANCE module) {
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.tables.find(module);
  return it == registry.tables.end() ? nullptr : it->second;
}

}  // namespace

void RegisterModuleResources(HINSTANCE module, const ResourceTable* table) {
  if (module == nullptr) return;
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (table == nullptr)
    registry.tables.erase(module);
  else
    registry.tables[module] = table;
}

void UnregisterModuleResources(HINSTANCE module) {
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.tables.erase(module);
}

HRESULT FindResource(HINSTANCE module, const char* type, uint32_t id, LANGID lang,
                     const unsigned char** data, size_t* size) {
  if (type == nullptr) return E_POINTER;
  const ResourceTable* table = TableOf(module);
  if (table == nullptr || table->entries == nullptr) return HRESULT_RESOURCE_TYPE_NOT_FOUND;

  bool type_seen = false;
  const ResourceEntry* exact = nullptr;
  const ResourceEntry* same_primary = nullptr;
  const ResourceEntry* neutral = nullptr;
  for (size_t i = 0; i < table->count; ++i) {
    const ResourceEntry& e = table->entries[i];
    if (e.type == nullptr || std::strcmp(e.type, type) != 0) continue;
    type_seen = true;
    if (e.id != id) continue;
    if (e.lang == lang && exact == nullptr) exact = &e;
    if (PrimaryLangId(e.lang) == PrimaryLangId(lang) && same_primary == nullptr) same_primary = &e;
    if (e.lang == LANG_NEUTRAL_ID && neutral == nullptr) neutral = &e;
  }
  const ResourceEntry* found = exact ? exact : same_primary ? same_primary : neutral;
  if (found == nullptr) return type_seen ? HRESULT_RESOURCE_NAME_NOT_FOUND : HRESULT_RESOURCE_TYPE_NOT_FOUND;
  if (data) *data = found->data;
  if (size) *size = found->size;
  return S_OK;
}

std::string GetModuleFileName(HINSTANCE module) {
  if (module == nullptr) return {};
  Dl_info info{};
  if (dladdr(module, &info) == 0 || info.dli_fname == nullptr) return {};
  // The loader reports the name it was given, which may be relative.
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) != nullptr) return resolved;
  return info.dli_fname;
}

HINSTANCE GetModuleHandle(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return nullptr;
  std::vector<HINSTANCE> modules;
  {
    auto& registry = Registry();
    std::lock_guard lock(registry.mutex);
    for (const auto& [module, table] : registry.tables) modules.push_back(module);
  }
  for (HINSTANCE module : modules)
    if (GetModuleFileName(module) == resolved) return module;
  return nullptr;
}
