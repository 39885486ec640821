// What the raw-filter result of one occupation writes into it: property 78
// (the RMS of the position, -1 without an accuracy), the accuracy (90 to
// 95) and, for an occupation on a point that is not fixed, the position of
// its mark.
#pragma once

#include "platform/framework/execution_context.h"
#include "platform/framework/property_object.h"
#include "platform/rxd/rxd_records.h"

// Applies the record and answers the log line of the occupation. The mark
// is the position (the L1 phase centre, as the core solves it) less the
// occupation's antenna height; the accuracy goes into `ctx`, property 78
// and the position are written outside any context of ours.
YString ApplyOccupationFilterResult(IPropertyObject* occupation, const TRXDOccupation& record, POExecutionContext* ctx);
