// A ray of a kinematic run (an auto-topo observation) keeps its per-point
// values in one element of its run's arrays: its rows read and write them
// through the run link at the ray's element index. The run's base and rover
// and its kind flags are the ray's too, unless the ray holds its own.
#pragma once

#include "platform/host/objects/host_object.h"

// Where a forwarded row of `self` is read now: the linked object and the
// element, or false when the row reads the object's own storage.
bool ForwardedTarget(THostObject* self, const HostPropRow& row, ComPtr<IPropertyObject>& target, int32_t* index);

// Writes `value` (an empty value empties it) into element `index` of the
// target's property, growing the target's shared count when needed, and
// raises the change as an event of `self` as well: a change file reads the
// ray's own change mask.
HRESULT WriteForwarded(THostObject* self, const HostPropRow& row, IPropertyObject* target, int32_t index,
                       const yq_com::bin_value& value);
