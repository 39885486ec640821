// A GPS observation's base and rover points (3, 4) follow the points of
// the first members of its base and rover occupation sets (55, 56): when
// that first member changes, or its point does, the observation takes the
// point, in the context and with the notice of the change, and the context
// hears of it as the observation's event 3 or 4 (the agents keep vectors in
// point-name order and drop those that lost an end). A first occupation
// without a point leaves the observation without that end. A set that
// empties leaves the point as it is (observations made from points alone
// keep theirs), and so does a write without context and notice (a load).
// A point written directly stands until the next such change.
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
