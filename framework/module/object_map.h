// The object map: one row per class the module serves, ended by a row
// whose class id is null, plus the category maps that say what kind of
// class each row is.
#pragma once

#include "platform/com/com.h"

// Creates an object: (creator-specific pointer, interface id, out pointer).
// A class-object creator gets the row's instance creator as its pointer; an
// instance creator gets the outer unknown (null for a plain object).
using KvCreatorFn = HRESULT (*)(void* pv, REFIID riid, void** ppv);

enum CategoryKind : int32_t { kCategoryEnd = 0, kCategoryImplemented = 1, kCategoryRequired = 2 };

struct CategoryMapEntry {
  int32_t kind;
  const CATID* catid;
};

// The `index`-th category a class's map says it implements (S_FALSE past
// the last), and whether it implements `catid`: what a class answers when
// asked for its categories.
inline HRESULT EnumImplementedCategory(const CategoryMapEntry* map, uint32_t index, CATID* out) {
  if (out == nullptr) return E_POINTER;
  for (const CategoryMapEntry* e = map; e->kind != kCategoryEnd; ++e) {
    if (e->kind != kCategoryImplemented) continue;
    if (index-- == 0) {
      *out = *e->catid;
      return S_OK;
    }
  }
  return S_FALSE;
}

inline HRESULT IsImplementedCategory(const CategoryMapEntry* map, REFGUID catid) {
  for (const CategoryMapEntry* e = map; e->kind != kCategoryEnd; ++e)
    if (e->kind == kCategoryImplemented && *e->catid == catid) return S_OK;
  return S_FALSE;
}

struct ObjectMapEntry {
  const CLSID* pclsid;
  HRESULT (*pfnUpdateRegistry)(BOOL do_register);
  KvCreatorFn pfnGetClassObject;  // a row without one cannot be asked for
  KvCreatorFn pfnCreateInstance;
  IUnknown* pCF;                  // the cached class object, filled on first request
  DWORD dwRegister;               // always 0 for in-process modules
  const char16_t* (*pfnGetObjectDescription)();
  const CategoryMapEntry* (*pfnGetCategoryMap)();
  void (*pfnObjectMain)(bool starting);
};

#define KV_BEGIN_OBJECT_MAP(name) ObjectMapEntry name[] = {
#define KV_OBJECT_ENTRY(clsid, cls)                                                                       \
  {&clsid, &cls::UpdateRegistry, &cls::CreateClassObject, &cls::CreateInstance, nullptr, 0,             \
   &cls::GetObjectDescription, &cls::GetCategoryMap, &cls::ObjectMain},
#define KV_END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr}};

#define KV_BEGIN_CATEGORY_MAP(cls)                          \
  static const CategoryMapEntry* GetCategoryMap() {         \
    static const CategoryMapEntry kCategories[] = {
#define KV_IMPLEMENTED_CATEGORY(catid) {kCategoryImplemented, &catid},
#define KV_REQUIRED_CATEGORY(catid) {kCategoryRequired, &catid},
#define KV_END_CATEGORY_MAP() \
  {kCategoryEnd, nullptr}};   \
  return kCategories;         \
  }

// What each module defines: its map and its type library's id.
ObjectMapEntry* KvModuleObjectMap();
const GUID& KvModuleTypeLibId();
