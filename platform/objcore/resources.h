// Module handles, compiled-in resources and the thread locale.
//
// A module's handle is the address of its own module record (see
// framework/module); the loader and the resource finder only compare it and
// ask dladdr for the file behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/com.h"

using HINSTANCE = const void*;

// Language ids as the string tables use them: primary language in the low
// 10 bits, sub-language above. 0 is language-neutral.
constexpr LANGID MakeLangId(uint16_t primary, uint16_t sub) {
  return static_cast<LANGID>((sub << 10) | primary);
}
constexpr uint16_t PrimaryLangId(LANGID lang) { return lang & 0x3FF; }
constexpr LANGID LangIdFromLcid(LCID lcid) { return static_cast<LANGID>(lcid & 0xFFFF); }
constexpr LANGID LANG_NEUTRAL_ID = 0;
constexpr LANGID LANG_EN_US = MakeLangId(0x09, 0x01);  // 0x0409
constexpr LANGID LANG_DE_DE = MakeLangId(0x07, 0x01);  // 0x0407

// One compiled-in resource. `type` is a name such as "STRING", "REGISTRY",
// "BITMAP", "TYPELIB", "HTML" or "VERSION"; strings are stored one entry per
// string id, as UTF-8 without terminator.
struct ResourceEntry {
  const char* type;
  uint32_t id;
  LANGID lang;
  const unsigned char* data;
  size_t size;
};

struct ResourceTable {
  const ResourceEntry* entries;
  size_t count;
};

// Called by a module when it attaches and detaches.
void RegisterModuleResources(HINSTANCE module, const ResourceTable* table);
void UnregisterModuleResources(HINSTANCE module);

// Finds resource (type, id) of a module, preferring `lang`, then any entry of
// the same primary language, then the neutral one. Answers
// HRESULT_RESOURCE_TYPE_NOT_FOUND / HRESULT_RESOURCE_NAME_NOT_FOUND when
// there is none; data and size are then left untouched.
HRESULT FindResource(HINSTANCE module, const char* type, uint32_t id, LANGID lang,
                     const unsigned char** data, size_t* size);

// Full path of the shared object that holds `module` (empty when unknown).
std::string GetModuleFileName(HINSTANCE module);
// The handle of the started module held by the shared object `path` (its
// resources are found under it), or null when no started module is.
HINSTANCE GetModuleHandle(const std::string& path);

// Per-thread locale; a new thread starts with the process default
// (LANG_EN_US unless SetDefaultThreadLocale changed it).
LCID GetThreadLocale();
bool SetThreadLocale(LCID lcid);
void SetDefaultThreadLocale(LCID lcid);
