// Component categories: which classes implement (or require) which
// category, kept under CLSID\{class}\Implemented Categories\{category} and
// ...\Required Categories\{category}. The manager object comes from
// CoCreateInstance(CLSID_StdComponentCategoriesMgr, ...).
#pragma once

#include <vector>

#include "platform/com/com.h"

struct IEnumGUID : IUnknown {
  virtual HRESULT Next(ULONG count, GUID* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumGUID** copy) = 0;
};
KV_DEFINE_IID(IEnumGUID, "0002E000-0000-0000-C000-000000000046");

struct ICatRegister : IUnknown {
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* catids) = 0;
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* catids) = 0;
  virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, const CATID* catids) = 0;
  virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, const CATID* catids) = 0;
};
KV_DEFINE_IID(ICatRegister, "0002E012-0000-0000-C000-000000000046");
inline constexpr IID IID_ICatRegister = IID_OF(ICatRegister);

struct ICatInformation : IUnknown {
  // Classes that implement every category of `implemented` and require no
  // category outside `required`; a count of ULONG(-1) skips that test.
  virtual HRESULT EnumClassesOfCategories(ULONG implemented_count, const CATID* implemented,
                                          ULONG required_count, const CATID* required,
                                          IEnumGUID** classes) = 0;
};
KV_DEFINE_IID(ICatInformation, "0002E013-0000-0000-C000-000000000046");
inline constexpr IID IID_ICatInformation = IID_OF(ICatInformation);

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = MakeGuid("0002E005-0000-0000-C000-000000000046");

namespace kv {
// The manager object's class factory; the loader answers it for
// CLSID_StdComponentCategoriesMgr without asking the registry.
IUnknown* ComponentCategoriesClassFactory();

// Classes that implement `catid`, in registry order.
HRESULT ClassesOfCategory(REFGUID catid, std::vector<CLSID>* classes);
}  // namespace kv
