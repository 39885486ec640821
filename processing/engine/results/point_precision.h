// A point's precision as processing results give it: the accuracy triple
// it holds and the writing of a local covariance into it. The RTK session
// writes points the same way.
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"

// The point's north, east and up accuracies (properties 53, 54, 55); 0 for
// a missing value or a null point.
triad ReadPointAccuracy(IPropertyObject* point);
// The covariance of independent north, east and up accuracies.
covar AccuracyCovariance(const triad& accuracy);

// Point flags that keep a part of the precision: the horizontal one and
// the height.
inline constexpr uint32_t kPointKeepsHorizontal = 0x20000;
inline constexpr uint32_t kPointKeepsHeight = 0x10000;

// Writes the precision of a local north-east-up covariance: north, east
// and up accuracies (53, 54, 55) and the north-east correlation (56),
// leaving out what `point_flags` keep. A negative variance gives accuracy
// 0 and a correlation over a variance that is not positive is 0, so the
// point never holds NaN.
void WritePointCovariance(IPropertyObject* point, const covar& neu, POExecutionContext* ctx, uint32_t point_flags,
                          bool notify);
