#include "platform/framework/propclass/property_sheet.h"

#include <algorithm>

namespace {

// The nearest entry of id in the class or its bases.
const TIfacePropertyProxy* FindEntry(IPropertyObjectFactory* factory, int32_t id) {
  auto* map = factory != nullptr ? factory->GetMapFactoryImpl() : nullptr;
  if (map == nullptr) return nullptr;
  if (const TIfacePropertyProxy* e = map->FindSheetEntry(id)) return e;
  for (const ComPtr<IPropertyObjectFactory>& base : map->Bases())
    if (const TIfacePropertyProxy* e = FindEntry(base.Get(), id)) return e;
  return nullptr;
}

TPropertySheetEntry MakeEntry(const TIfacePropertyProxy& proxy) {
  TPropertySheetEntry e;
  e.id = proxy.GetPropID();
  e.caption = proxy.GetCaption();
  e.flags = proxy.GetFlags();
  if (IUnknown* c = proxy.GetPropertyClass()) c->QueryInterface(IID_OF(IPropertyClass), e.property_class.AsVoidOut());
  e.section = proxy.GetSectionName();
  e.order = proxy.GetOrder();
  return e;
}

// The entries of the class, then those of its bases, nearest first; an id
// already listed is not listed again.
void CollectEntries(IPropertyObjectFactory* factory, std::vector<const TIfacePropertyProxy*>* out) {
  auto* map = factory != nullptr ? factory->GetMapFactoryImpl() : nullptr;
  if (map == nullptr) return;
  for (const TIfacePropertyProxy* e : map->SheetEntries()) {
    auto same = [&](const TIfacePropertyProxy* x) { return x->GetPropID() == e->GetPropID(); };
    if (std::none_of(out->begin(), out->end(), same)) out->push_back(e);
  }
  for (const ComPtr<IPropertyObjectFactory>& base : map->Bases()) CollectEntries(base.Get(), out);
}

}  // namespace

// Every entry the class inserted is listed, whoever serves its property:
// the class, its aggregate (whose class the factory does not know), or
// nobody at all (an entry that only opens a dialog of its property class).
std::vector<TPropertySheetEntry> GetPropertySheet(IPropertyObjectFactory* factory) {
  std::vector<TPropertySheetEntry> sheet;
  std::vector<const TIfacePropertyProxy*> entries;
  CollectEntries(factory, &entries);
  for (const TIfacePropertyProxy* e : entries) sheet.push_back(MakeEntry(*e));
  std::stable_sort(sheet.begin(), sheet.end(),
                   [](const TPropertySheetEntry& a, const TPropertySheetEntry& b) { return a.order < b.order; });
  return sheet;
}

HRESULT get_elem_params(IPropertyObjectFactory* factory, int32_t id, TPropertyElemParams* out) {
  if (out == nullptr) return E_POINTER;
  *out = TPropertyElemParams();
  if (factory == nullptr) return E_POINTER;
  const TIfacePropertyProxy* e = FindEntry(factory, id);
  if (e == nullptr) return S_FALSE;
  TPropertySheetEntry entry = MakeEntry(*e);
  out->property_class = entry.property_class;
  out->flags = entry.flags;
  out->caption = entry.caption;
  return S_OK;
}

bool ServesSheetProperty(IPropertyObject* object, int32_t id) {
  if (object == nullptr) return false;
  IPropertyObjectFactory* factory = object->GetMapFactory();
  if (factory == nullptr) return false;
  if (factory->has_Prop(id) == S_OK || FindEntry(factory, id) != nullptr) return true;
  // A property of the object's aggregate, which its factory does not know.
  return SUCCEEDED(object->IsValidProperty(id));
}
