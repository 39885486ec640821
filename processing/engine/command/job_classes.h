// Which objects the processing command works on: GPS observations, and
// the job that owns them.
#pragma once

#include "platform/framework/property_object.h"

// A GPS observation of any kind (static vector, ray, kinematic run).
bool IsGpsObservation(IPropertyObject* object);
// The job itself (whatever class serves it: it answers the job class).
bool IsJobObject(IPropertyObject* object);
// The job an environment works for: the host's project environment names
// it; any other environment is asked for the job class's service. Null for
// an environment without a job.
ComPtr<IPropertyObject> ProjectOfEnvironment(IUnknown* environment);
// The member-class lookup of a class: the property whose members are the
// objects of `member`, 0 when the class owns no such objects. A job owns
// every class that has an owner property.
int32_t MemberClassProperty(IPropertyObject* owner, REFCLSID member);
