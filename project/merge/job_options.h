// Reading and comparing the job configuration of two jobs: the option
// texts the configuration dialog shows and the coordinate mode of a job.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"

struct TOptionTexts {
  YString name;      // the option's user name
  YString project;   // its value in the project
  YString inserted;  // its value in the inserted job
};

// 0 equal; 1 the project has no value and the inserted job has one; -1 any
// other difference. The texts are filled only for a difference.
int CompareJobOption(IPropertyObject* project, IPropertyObject* inserted, int32_t id, IUnknown* environment,
                     TOptionTexts* texts);
// The property's value as the user reads it; empty for an empty value.
YString PropertyValueText(IPropertyObject* object, int32_t id, IUnknown* environment);
// Adds the line "name(unit) = value" for a property that has a value text.
void AppendPropertyLine(YString& text, IPropertyObject* object, int32_t id, IUnknown* environment);
// The user name a class gives its property (an aggregate's included).
YString PropertyUserName(IPropertyObject* object, int32_t id);
// Empty when there is no grid-to-ground object or it is not in use.
YString GridToGroundSummary(IPropertyObject* grid_to_ground, IUnknown* environment);
// One line per localization pair; empty without a set.
YString LocalizationSummary(IPropertyObjectSet* pairs, IUnknown* environment);
// 1 or 2: the job's own mode, else what its coordinate system implies.
int32_t ComputeCoordinateMode(IPropertyObject* project);

// Small readers shared by the merge.
ComPtr<IPropertyObject> ObjectProperty(IPropertyObject* object, int32_t id);
YString TextProperty(IPropertyObject* object, int32_t id);
