// Texts handed across interfaces as UTF-16 in task memory.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// A new UTF-16 copy of the 8-bit (UTF-8) text with its terminator, in
// CoTaskMemAlloc memory that the receiver frees with CoTaskMemFree. Null
// when the memory cannot be had; a null text is taken as empty.
LPOLESTR ToCoTaskWideString(const char* text);
LPOLESTR ToCoTaskWideString(const YString& text);
