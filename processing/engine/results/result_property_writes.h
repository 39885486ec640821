// Typed property writes of the result reader: each goes through the run's
// execution context (null: none), so that the run stays one undo step.
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/framework/wrappers.h"

HRESULT WriteFloat(IPropertyObject* object, int32_t id, float value, bool notify, POExecutionContext* ctx);
HRESULT WriteDouble(IPropertyObject* object, int32_t id, double value, bool notify, POExecutionContext* ctx);
HRESULT WriteUShort(IPropertyObject* object, int32_t id, uint16_t value, bool notify, POExecutionContext* ctx);
HRESULT WriteByte(IPropertyObject* object, int32_t id, uint8_t value, bool notify, POExecutionContext* ctx);
HRESULT WriteEmpty(IPropertyObject* object, int32_t id, bool notify, POExecutionContext* ctx);
