// How a typed value is kept in a key file. A text (type code 5) is a text
// value; any other value is binary: its type code and element size as two
// little-endian 32-bit words, then count × element size bytes. The options
// store writes single values the same way, so both read each other's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/bin_value.h"
#include "platform/keystore/key_tree.h"

struct TTypedKeyValue {
  _bin_value_descr descr;       // count = number of elements
  std::vector<uint8_t> bytes;   // texts: the text with its terminating zero
};

// Nothing for a holder without a value, or one whose byte count is not a
// whole number of elements.
std::optional<kv::KeyValue> EncodeTypedKeyValue(const yq_com::bin_value& value);
std::optional<kv::KeyValue> EncodeTypedKeyValue(const TTypedKeyValue& value);
// Nothing for a stored value that is not of this form.
std::optional<TTypedKeyValue> DecodeTypedKeyValue(const kv::KeyValue& stored);

// Fills `holder` with a stored value. A holder without a type takes a single
// value of any type. Otherwise the type codes and element sizes must match,
// with one widening: a stored 4-byte integer of type 1, 2 or 3 fills any
// 4-byte integer holder of those types. Texts fill text holders. A stored
// array (count above 1) fills no holder: DecodeTypedKeyValue reads it.
// False leaves the holder alone.
bool FillHolderFromKeyValue(const kv::KeyValue& stored, yq_com::bin_value& holder);
