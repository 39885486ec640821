// Helpers the object writer, reader and copier share: an object's identity,
// its property ids (its class's and its aggregate's), a set's members.
#pragma once

#include <vector>

#include "platform/framework/yqcom.h"

namespace objstore {

// The object that stands for o: the outer object of an aggregate.
IPropertyObject* Identity(IPropertyObject* o);
// Every property id of the object's class, then those only its aggregate has.
std::vector<int32_t> PropertyIdsOf(IPropertyObject* o);
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObjectSet* set);
// The members of o's property id (a held set, or the objects referring to
// o through id); empty when o has none.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* o, int32_t id);
bool IsSetProperty(IPropertyObject* o, int32_t id);
bool IsReferenceProperty(IPropertyObject* o, int32_t id);
// A class that keeps the collection of its objects outside any job.
bool KeepsOwnCollection(IPropertyObject* o);
bool ClassIdOf(IPropertyObject* o, CLSID* clsid);

}  // namespace objstore
