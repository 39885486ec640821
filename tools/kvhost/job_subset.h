// The part of a job that `export --only` writes into a job file: the
// objects chosen by name, with everything they need to be read in the new
// file as they are in the job, all the way down. A part cut off one level
// deep (the host's common object filter, which processing and reports use)
// would give a vector without the point at its other end, an occupation
// without its raw data, a point without its coordinates, layer or codes.
#pragma once

#include "platform/framework/commands/object_filter.h"
#include "platform/framework/wrappers.h"

namespace kvhost {

// The objects of `job` that `chosen` lets through (`--only`'s filter: the
// named objects, what they own and what they refer to), and, until nothing
// more comes:
// - what each of them holds, at any depth (its members, a point's codes and
//   coordinate record, a code's attributes);
// - what each refers to through a reference or a stored set of its own (a
//   point's layer, a code's layer, an occupation's source record with its
//   raw data, a vector's occupations and points, an occupation's vectors);
// - and what holds each of those, up to the job, as an object comes into a
//   job file only with its holder.
// Objects that a set lists because they refer to this one (a layer's
// points, a point's occupations) are no need of it and are taken only as
// `chosen` takes them. Objects outside the job (library objects, the
// antennas and users every job shares) are not part of it: the new file
// refers to them as the job does.
HRESULT JobSubset(IPropertyObject* job, IObjectFilter* chosen, TComPropertyObjectSet* subset);

}  // namespace kvhost
