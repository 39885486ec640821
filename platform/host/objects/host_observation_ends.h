// A GPS observation's base and rover points (3, 4) follow the points of
// the first members of its base and rover occupation sets (55, 56): when
// that first member changes, or its point does, the observation takes the
// point, in the context and with the notice of the change. A set that
// empties, or a first occupation without a point, leaves the point as it
// is (observations made from points alone keep theirs).
#pragma once

#include "platform/framework/execution_context.h"
#include "platform/framework/property_object.h"

// Brings `observation`'s link `point_id` in step with the point of the first
// member of its set `set_id`.
void FollowFirstOccupationPoint(IPropertyObject* observation, int32_t point_id, int32_t set_id, BOOL notify,
                                POExecutionContext* ctx);

// After `occupation`'s point changed: every observation whose first member
// of 55 or 56 it is follows it.
void FollowOccupationPoint(IPropertyObject* occupation, BOOL notify, POExecutionContext* ctx);
