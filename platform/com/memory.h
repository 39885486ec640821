// Task memory and BSTRs: memory handed across interfaces and freed by the
// receiver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/com.h"

void* CoTaskMemAlloc(size_t size);
void* CoTaskMemRealloc(void* p, size_t size);
void CoTaskMemFree(void* p);

// BSTRs carry their length in bytes in front of the text and a terminator.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

// UTF-8 <-> UTF-16 at the boundaries that name UTF-16.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// A file name as UTF-16 and back, every byte kept: a byte of the name that
// is no UTF-8 letter (a Latin-1 name, as an archive of an older office
// unpacks it) travels as the lone low half U+DC80..U+DCFF of its value,
// which no letter is, and turns back into that byte; any other half alone
// reads as U+FFFD. For file names only: text for people and peers (chat)
// has U+FFFD for such a byte, as above.
std::u16string FileNameToUtf16(std::string_view name);
std::string FileNameToUtf8(std::u16string_view name);
