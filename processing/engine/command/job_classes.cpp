/*
 * Tells whether an object is of a given host class, which property of an owner stands for a member
 * class, and which project an environment has. Failures along the way are not passed on as
 * HRESULTs, so callers test for false, 0 or an empty pointer.
 */
#include "processing/engine/command/job_classes.h"

#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"

bool IsGpsObservation(IPropertyObject* object) {
  return object != nullptr && object->is_GUID(CLSID_HostGpsObservation) == S_OK;
}

bool IsJobObject(IPropertyObject* object) { return object != nullptr && object->is_GUID(CLSID_HostJob) == S_OK; }

int32_t MemberClassProperty(IPropertyObject* owner, REFCLSID member) {
  if (owner == nullptr) return 0;
  int32_t id = 0;
  IPropertyObjectFactory* factory = owner->GetMapFactory();
  // An id of 0 counts as not found, even when the lookup succeeds. Only a job then goes on to the
  // member class's own factory, which must have kPropOwner.
  if (factory != nullptr && factory->FindPropByCLSID(member, &id) == S_OK && id != 0) return id;
  if (!IsJobObject(owner)) return 0;
  ComPtr<IPropertyObjectFactory> members;
  if (FAILED(KVCoGetClassObject(member, &members, nullptr)) || !members) return 0;
  return members->has_Prop(kPropOwner) == S_OK ? kPropOwner : 0;
}

ComPtr<IPropertyObject> ProjectOfEnvironment(IUnknown* environment) {
  if (THostEnvironment* host = THostEnvironment::From(environment)) return ComPtr<IPropertyObject>(host->Project());
  ComPtr<IServiceProvider> services;
  ComPtr<IPropertyObject> project;
  if (environment != nullptr &&
      SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services)
    services->QueryService(CLSID_HostProject, IID_OF(IPropertyObject), project.AsVoidOut());
  return project;
}
