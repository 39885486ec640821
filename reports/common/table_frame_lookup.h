// What the table writers look up in their environment: the job's options
// objects and its tolerance object. Both are none without an environment.
#pragma once

#include "framework/propobj/property_access.h"
#include "platform/com/com.h"
#include "platform/framework/property_object.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

namespace table_frame {

inline constexpr int32_t kGeneralCoordinateKind = 39;

// The job's options object of class `clsid` (KVCoGetProjectOptions).
inline ComPtr<IPropertyObject> ProjectOptions(IUnknown* environment, REFCLSID clsid) {
  ComPtr<IPropertyObject> options;
  if (environment == nullptr || FAILED(KVCoGetProjectOptions(environment, clsid, &options))) return {};
  return options;
}

// The job's object of the host's tolerance class (KVCoFindObject).
inline ComPtr<IPropertyObject> FindTolerances(IUnknown* environment) {
  if (environment == nullptr) return {};
  ComPtr<IUnknown> found;
  if (FAILED(KVCoFindObject(environment, CLSID_HostTolerances, &found)) || !found) return {};
  return found.As<IPropertyObject>();
}

// The job's coordinate kind (general options property 39); false when the
// job has no general options.
inline bool ProjectCoordinateKind(IUnknown* environment, uint32_t* kind) {
  const ComPtr<IPropertyObject> options = ProjectOptions(environment, CLSID_HostGeneralOptions);
  if (!options) return false;
  *kind = GetPropertyULong(options.Get(), kGeneralCoordinateKind);
  return true;
}

}  // namespace table_frame
