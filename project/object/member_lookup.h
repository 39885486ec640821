// What a job's layer set may answer besides IPropertyObjectSet: a quick
// way to the job's members of one class. The job keeps it when its set
// answers it and asks it before walking its members itself.
#pragma once

#include "platform/framework/property_object.h"

struct IPropertyObjectMemberLookup : IUnknown {
  // The members of that class, as a set the caller releases.
  virtual HRESULT GetMembersOfClass(const GUID* clsid, IPropertyObjectSet** out) = 0;
};
KV_DEFINE_IID(IPropertyObjectMemberLookup, "5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8110");
