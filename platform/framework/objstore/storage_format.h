// The record layout shared by the object writer and reader (FORMAT.md).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/framework/bin_value.h"

inline constexpr uint32_t kDirectoryMagic = 0x444F564B;  // "KVOD"
inline constexpr uint32_t kClassMagic = 0x434F564B;      // "KVOC"
// Version 1 stores every field at a fixed width; version 2, which this
// build writes, stores each class's property shapes once and the values
// as variable-length numbers. Both are read.
inline constexpr uint16_t kFixedFormatVersion = 1;
inline constexpr uint16_t kCompactFormatVersion = 2;
inline constexpr uint16_t kStoreFormatVersion = kCompactFormatVersion;

// How an object is stored.
inline constexpr uint8_t kFormFull = 0;    // its properties follow
inline constexpr uint8_t kFormByName = 1;  // only its key: bound to its class collection's member

// Property record kinds.
inline constexpr uint8_t kRecordValue = 1;      // elements of a value (version 2: exactly one)
inline constexpr uint8_t kRecordReference = 2;  // one handle, 0 for none
inline constexpr uint8_t kRecordSet = 3;        // the handles of a set's members
inline constexpr uint8_t kRecordOwned = 4;      // the handles of the objects owned through this id
inline constexpr uint8_t kRecordValues = 5;     // version 2: a count of elements of one shape
inline constexpr uint8_t kRecordMixedValues = 6;  // version 2: a count of elements, each with its shape

// Limits a reader holds a stream to; larger fields mark a damaged stream.
inline constexpr size_t kMaxStreamBytes = size_t{1} << 30;
inline constexpr size_t kMaxClassNameBytes = 4096;
inline constexpr uint32_t kMaxFixedValueBytes = 4096;  // one element of a type other than text

// Version 2 stores integers of these widths as variable-length numbers and
// every other fixed-size element as its bytes.
inline bool IsVarintNumber(const _bin_value_descr& d) {
  return (d.type == kBinSigned || d.type == kBinUnsigned) &&
         (d.size == 1 || d.size == 2 || d.size == 4 || d.size == 8);
}

// The fixed head of a class stream: magic, version, reserved, class id,
// object count.
inline constexpr size_t kClassHeadBytes = 28;

std::u16string ClassStreamName(uint32_t index);

// A directory or class stream of a layout after the ones this build reads.
inline constexpr HRESULT kStoreOtherFormat = STG_E_OLDFORMAT;
