// The record layout shared by the object writer and reader (FORMAT.md).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/com.h"

inline constexpr uint32_t kDirectoryMagic = 0x444F564B;  // "KVOD"
inline constexpr uint32_t kClassMagic = 0x434F564B;      // "KVOC"
inline constexpr uint16_t kStoreFormatVersion = 1;

// How an object is stored.
inline constexpr uint8_t kFormFull = 0;    // its properties follow
inline constexpr uint8_t kFormByName = 1;  // only its key: bound to its class collection's member

// Property record kinds.
inline constexpr uint8_t kRecordValue = 1;      // elements of a value
inline constexpr uint8_t kRecordReference = 2;  // one handle, 0 for none
inline constexpr uint8_t kRecordSet = 3;        // the handles of a set's members
inline constexpr uint8_t kRecordOwned = 4;      // the handles of the objects owned through this id

// Limits a reader holds a stream to; larger fields mark a damaged stream.
inline constexpr size_t kMaxStreamBytes = size_t{1} << 30;
inline constexpr size_t kMaxClassNameBytes = 4096;
inline constexpr uint32_t kMaxFixedValueBytes = 4096;  // one element of a type other than text

std::u16string ClassStreamName(uint32_t index);

// A directory written by another version of this format.
inline constexpr HRESULT kStoreOtherFormat = MakeHResult(0x80030104u);
