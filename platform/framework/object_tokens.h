// Tokens: numbers that name live objects inside snapshots kept in memory
// (one-object streams), where a pointer could outlive its object. A token
// is given on the first request and never given again to another object;
// the object drops it when it goes, so a token of a gone object finds
// nothing. Only objects named in a snapshot pay for a token.
#pragma once

#include "platform/framework/map_object.h"

namespace yqcom_detail {
// The token of the object (its outer object stands for an aggregate); 0
// when none can be given.
uint32_t ObjectToken(IPropertyObject* object);
// The object of a token, add-referenced; S_FALSE and null when it is gone
// (or the token was never given).
HRESULT ObjectOfToken(uint32_t token, IPropertyObject** out);
// Called by the object as it goes.
void DropObjectToken(TMapPropertyObjectImp* object);
}  // namespace yqcom_detail
