// The objects of one class in the job that holds an object: what the
// criteria dialogs list their sources from.
#pragma once

#include "platform/framework/property_object.h"

namespace kvselect {

// Climbs the owners (property 50) from `object` to its job (the object
// itself when it is one) and answers the job's members of `clsid`; null
// when no job is found.
ComPtr<IPropertyObjectSet> JobMembersOf(IPropertyObject* object, REFCLSID clsid);

}  // namespace kvselect
