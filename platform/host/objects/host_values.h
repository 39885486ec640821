// Values of host properties: what a write may carry, and the text form that
// fixtures and initial values use.
#pragma once

#include <optional>

#include "platform/framework/stored_value.h"
#include "platform/host/objects/host_schema.h"

TStoredBinValue EmptyValue();
// The value as the property holds it: the same type and size, or an
// integer of another width (type codes 2 and 3 convert into each other).
// KV_E_WRONG_VALUE_TYPE for anything else.
HRESULT ConvertToHeld(HostValueType held, const yq_com::bin_value& in, TStoredBinValue* out);
// Reads a held value into a destination of the caller's type and size,
// converting integer widths; never writes more than want.size bytes (text
// goes into a YString). KV_E_WRONG_VALUE_TYPE when the kinds differ.
HRESULT CopyToTyped(const TStoredBinValue& held, const _bin_value_descr& want, void* dst);

// Text forms: integers in decimal, floats in their shortest exact form,
// text as it is, times, GUIDs and rectangles as hex bytes.
HRESULT ParseValueText(HostValueType type, const YString& text, TStoredBinValue* out);
YString FormatValueText(const TStoredBinValue& value);
YString TextOf(const yq_com::bin_value& value);  // "" unless a text value
// A float or double value as a double; none for any other value.
std::optional<double> NumberOf(const yq_com::bin_value& value);
// Property id of the object as a double (float or double); none when it
// holds no such value.
std::optional<double> NumberAt(IPropertyObject* object, int32_t id);
