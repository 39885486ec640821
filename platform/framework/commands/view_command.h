// Commands that open a view: the host runs such a command and shows the
// view it hands back in a frame window of its own (platform/host/views).
#pragma once

#include "platform/framework/property_object.h"

struct IViewCommand : IUnknown {
  // Makes a new view of the selection in the environment; *view receives
  // it with one reference. The command decides which selections it takes
  // (an error code and no view otherwise).
  virtual HRESULT CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) = 0;
};
KV_DEFINE_IID(IViewCommand, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10c2");
