// The undo units the framework records itself: one per value, reference,
// membership or destruction change, and the step that groups a committed
// context's units. Each unit undoes through the ordinary write path, so the
// opposite change is recorded in whatever context is current.
#pragma once

#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"

namespace yqcom_detail {
HRESULT MakeStepUnit(const YString& caption, std::vector<ComPtr<IOleUndoUnit>> units, IOleUndoUnit** out);
HRESULT MakeValueUnit(IPropertyObject* object, int32_t id, int32_t index, const yq_com::bin_value& old_value,
                      IOleUndoUnit** out);
HRESULT MakeReferenceUnit(IPropertyObject* object, int32_t id, int32_t index, IPropertyObject* old_object,
                          IOleUndoUnit** out);
HRESULT MakeMembershipUnit(IPropertyObjectSet* set, IPropertyObject* object, bool inserted, int32_t index,
                           IOleUndoUnit** out);
HRESULT MakeDestroyedUnit(IPropertyObject* object, bool was_destroyed, IOleUndoUnit** out);
}  // namespace yqcom_detail
