// The setter shape every text and number member of the remote classes
// shares: an equal value changes nothing; a new one is stored and reported
// through the framework's single change path.
#pragma once

#include "framework/values/typed_value.h"
#include "platform/framework/map_object.h"

// B is the value type the framework knows V by (unsigned long for 32 bits).
template <class V, class B = V>
HRESULT SetReportedMember(TMapPropertyObjectImp* self, V& member, const V& value, int32_t id) {
  if (member == value) return S_OK;
  V old = member;
  member = value;
  self->OnSetValue(id, TBinValue<B>(old), TBinValue<B>(value), 0);
  return S_OK;
}
