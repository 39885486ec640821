// Runs one of the module's registry scripts (resource type "REGISTRY") with
// the module's path as %MODULE% (single quotes doubled, for use inside a
// quoted text) and %MODULE_RAW% (unchanged).
#pragma once

#include "framework/module/module_instance.h"
#include "platform/objcore/resources.h"

HRESULT UpdateRegistryFromResource(HINSTANCE module, uint32_t resource_id, bool do_register);

#define KV_DECLARE_REGISTRY_RESOURCEID(id)                                   \
  static HRESULT UpdateRegistry(BOOL do_register) {                          \
    return UpdateRegistryFromResource(GetModuleInstance(), id, do_register); \
  }
