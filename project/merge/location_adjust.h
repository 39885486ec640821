// Fitting the location record of an object that joins the project to the
// project's coordinate configuration.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"

// The coordinate system an object located in `system` should use in the
// project; `grid_kind` is set for grid (plane) locations.
ComPtr<IPropertyObject> ChooseCoordinateSystem(IPropertyObject* system, bool grid_kind, IPropertyObject* project,
                                               int32_t mode, bool inserting_job);
// Points the record at the chosen system and at the project's units when
// it or the project has none; `clear_bits` leave its flags.
void AdjustLocationRecord(IPropertyObject* project, IPropertyObject* record, int32_t mode, uint32_t clear_bits,
                          bool inserting_job);
