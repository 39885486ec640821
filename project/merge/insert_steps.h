// The object libraries' insert functions in the order a merge calls them:
// the rights of users last, once everything they may refer to is in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/property_object.h"

struct TInsertStep {
  const char* name;
  HRESULT (*run)(IPropertyObject* project, IPropertyObject* job, IPropertyObject* record, uint32_t flags);
};

const std::vector<TInsertStep>& InsertSteps();
