// How an object gives back the environment that serves it. Options objects
// are served by a project's (or the root's) environment; a listener that
// hears of a change to one (a property class following the project's
// angle unit) asks the object which environment it belongs to.
#pragma once

#include "platform/framework/com_object.h"

struct IObjectEnvironment : IUnknown {
  // The environment serving the object, add-referenced; S_FALSE and null
  // when none does (an object no environment serves).
  virtual HRESULT GetObjectEnvironment(IUnknown** out) = 0;
};
KV_DEFINE_IID(IObjectEnvironment, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a16e1");

// The host answers for its objects: it knows which environment serves
// which. Without a resolver every object answers S_FALSE.
using TObjectEnvironmentResolver = ComPtr<IUnknown> (*)(IUnknown* object);
void KVSetObjectEnvironmentResolver(TObjectEnvironmentResolver resolver);
ComPtr<IUnknown> KVResolveObjectEnvironment(IUnknown* object);

// The environment `object` gives through IObjectEnvironment; null when it
// answers none or has no such interface.
ComPtr<IUnknown> KVCoGetObjectEnvironment(IUnknown* object);
