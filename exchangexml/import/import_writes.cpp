#include "exchangexml/import/import_writes.h"

#include "framework/propobj/property_access.h"

namespace exchange_import {

void WriteName(IPropertyObject* object, const YString& name) { SetPropertyRaw(object, kPropKey, &name, true, 0, nullptr); }

TComPropertyObject FindMemberByKey(IPropertyObject* owner, int32_t id, const CLSID* clsid, const YString& key) {
  if (owner == nullptr) return TComPropertyObject();
  return TComPropertyObject(owner).find_by_key(id, clsid, TValueArgument::Text(key));
}

}  // namespace exchange_import
