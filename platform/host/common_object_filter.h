// The host's common object filter: which objects of a job take part in a
// run, an export or a selection change.
//
// - Without a set every object passes the set test. With a set, the set's
//   members pass; with `related` also the objects they own (at any depth)
//   and the objects they refer to through a reference or set property of
//   their own, one level deep (the owner a member lives in does not count).
// - With `skip_disabled` an object that its job has disabled is rejected
//   (the nearest owner that answers IObjectEnabler is asked).
// - `reserved` and the environment are kept for the callers and change
//   nothing.
// The set is read at each test, so later changes to it count.
#pragma once

#include "platform/framework/commands/object_filter.h"

HRESULT KVCoCreateCommonObjectFilter(IObjectFilter** out, IPropertyObjectSet* set, bool related, bool skip_disabled,
                                     bool reserved, IUnknown* environment);
