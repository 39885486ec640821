#pragma once
// Byte-string helpers of the message model: searches that tolerate a missing
// character, header-line stepping, quotes, %-escapes and file names.
// All texts are zero-terminated byte strings in the peer's code page.
#include <cstddef>

#include "framework/paths/str_rchr.h"
#include "transport/message/tsip_string.h"

namespace TSIP {

// Position of the terminating zero.
const char* StringEnd(const char* text);
// First position of c in [begin, end); end when absent or when end < begin.
// Never null: callers test the character at the result.
const char* FindCharInRange(const char* begin, const char* end, char c);
// First c, but only when stop is zero, absent, or first occurs after it.
const char* FindCharBefore(const char* text, char c, char stop);
// First double quote preceded by an even number of backslashes, or null.
const char* FindUnescapedQuote(const char* text);
// Looks for the pattern in the text and, while it is not found and the
// text's zero lies before end, in the zero-terminated pieces that follow
// (at most 1000). Never reads at or beyond end.
int FindInStrings(const char* pattern, const char* text, const char* end, const char** found);

// Steps to the start of the next header line. 0 (next null) when the text
// ends first or the next line is a folded continuation.
int NextLine(const char* text, const char** next);

tsip_string PercentEncode(const char* text, const char* allowed);
void PercentDecode(tsip_string& text);
tsip_string Quote(const char* text);
tsip_string Unquote(const char* text);

// The file name the peer is told: the part after the last "\" or "/", so no
// local folder ever leaves this station.
const char* FileNameOfPath(const char* path);

}  // namespace TSIP
