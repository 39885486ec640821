// The remote collaboration module's export that moves the rights of a
// job's users into the project. The project module links that module, so
// this is an ordinary call by name.
#pragma once

#include "platform/framework/property_object.h"

extern "C" __attribute__((visibility("default"))) HRESULT InsertRightsOfUsers(IPropertyObject* target,
                                                                               IPropertyObject* source);
