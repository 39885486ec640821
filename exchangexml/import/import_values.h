// The value conversions the element importers share: the file's style
// values, attribute types and point-type flags into the objects' forms, and
// the picture file name a file may name.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/framework/ystring.h"

// "bylayer" (-1) and "bycode" (-2) become flag bits of the objects' style
// properties; any other value is kept (its low byte in the 8-bit form).
uint32_t StyleValueToObject32(int32_t file_value);
uint8_t StyleValueToObject8(int32_t file_value);

// Object attribute types: text 0, number 1, menu 2, date 3, int 4; 0xFF
// (in the low byte) for a missing or unknown file type.
inline constexpr int32_t kAttributeTypeText = 0;
inline constexpr int32_t kAttributeTypeNumber = 1;
inline constexpr int32_t kAttributeTypeMenu = 2;
inline constexpr int32_t kAttributeTypeDate = 3;
inline constexpr int32_t kAttributeTypeInt = 4;
inline constexpr int32_t kAttributeTypeUnknown = 0xFF;
int32_t AttributeTypeToObject(int32_t file_value);
// The low byte, which alone says the type.
inline int32_t AttributeTypeCode(int32_t object_type) { return object_type & 0xFF; }

// The point-type bits of the file's point flags; "GPS", "TS" and "DL" set
// nothing.
uint32_t PointTypeToObject(uint32_t file_flags);

// True for the picture format "bmp" (1).
bool IsBmpFormat(int32_t format);

// The picture file a "FileId" names, when it is a bare file name: no
// folder, no drive, no "." or "..", no control characters. A file from a
// peer must not reach a file outside its own folder.
std::optional<YString> SafePictureFileName(const YString& file_id);
