// What the two "*.kvp" filters share: their format, the object classes a
// job file carries, their session objects' making and their category
// answers.
#pragma once

#include <new>

#include "framework/module/com_object.h"
#include "framework/module/object_map.h"
#include "platform/framework/engine_session.h"
#include "platform/framework/property_object.h"

class TKorvelToolsProject;

namespace project_filters {

inline constexpr char kFileMask[] = "*.kvp";
inline constexpr uint32_t kStrFormatName = 101;   // "Korvel Tools Job"
inline constexpr uint32_t kStrFileFilter = 116;   // "Korvel Tools Job(*.kvp)|*.kvp"
inline constexpr uint32_t kApplicableClassCount = 15;

// The classes of the objects a job file carries, in the order the filters
// register them.
const CLSID* ImportClasses();
const CLSID* ExportClasses();

// The job behind a property object of the project class; null for any
// other object.
TKorvelToolsProject* AsProject(IPropertyObject* object);

template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}

HRESULT EnumCategories(const CategoryMapEntry* map, uint32_t index, CATID* out);
HRESULT IsOfCategory(const CategoryMapEntry* map, REFGUID catid);

// A new session object with no reference held.
template <class Session>
HRESULT MakeSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<Session>();
  if (session == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = session->FinalConstruct();
  if (FAILED(hr)) {
    delete session;
    return hr;
  }
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}

}  // namespace project_filters
