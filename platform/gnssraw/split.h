// Splitting a GPS occupation at chosen epochs. The occupation keeps its
// epochs before the first split epoch; each split epoch starts a new
// occupation of the same job that copies the original's properties (but
// its name, span, duration and disabled satellites) and runs to the next
// split epoch, the last one to the original's former end. The satellite-
// epoch flags (property 101) are divided and re-indexed by the epoch
// counts of the parts. Every change is made in one execution context named
// "Split" (one undo step); the span writes raise the occupation's events
// 6 and 7, and each part also raises event 70 (its raw data changed).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"

struct TSplitPoint {
  TGPSTimeNS time;      // the GPS time of the split epoch
  int32_t epoch_index;  // its index among the occupation's epochs
};
static_assert(sizeof(TSplitPoint) == 12);

// E_INVALIDARG (and nothing changes) when no point is given, a point's
// index is 0 or not below the epoch count, its time is not that epoch's
// (to the millisecond), or the points do not rise; E_NOINTERFACE for an
// occupation without raw data; E_POINTER for none. On success the new
// occupations are appended to `made` when given, in time order.
HRESULT Split(const std::vector<TSplitPoint>& points, TComPropertyObject occupation, IUnknown* environment,
              std::vector<TComPropertyObject>* made = nullptr);

// The name of part `part` (0 the original) of an occupation named `name`,
// as the raw-data import names a file's further segments: "<name> 2", ...
std::string SplitPartName(const std::string& name, size_t part);
