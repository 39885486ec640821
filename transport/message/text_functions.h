#pragma once
// Byte-string helpers of the message model: searches that tolerate a missing
// character, header-line stepping, quotes, %-escapes and file names.
// All texts are zero-terminated byte strings in the peer's code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Names from the network are data: a name that holds a control character
// (a byte below 0x20, or DEL) is refused where a refusal is possible, and
// escaped wherever it is logged or shown, so that it never starts a line of
// its own or steers a terminal.
bool HasControlCharacter(std::string_view text);
// Chat text is no data of its own: a NUL character (U+0000) in it is
// refused wherever it could be kept (a server's, a sending client's), so
// that no text a server keeps holds one. `utf8` is the text as the server
// keeps it, whatever code page or UTF-16 it came in.
bool HasNulCharacter(std::string_view utf8);
// CR, LF and TAB as "\r", "\n", "\t", any other control byte as "\xHH";
// with `utf8` also the C1 controls U+0080 to U+009F as "\u0080" (a code
// page other than UTF-8 may use those bytes for letters). Text without
// controls comes back unchanged, so escaping twice changes nothing.
std::string EscapeControls(std::string_view text, bool utf8 = false);
// A name from the network as a log line shows it: escaped, then cut to at
// most kLoggedNameBytes bytes (and "..." when cut), never inside an escape or
// a UTF-8 letter. A name that long is no user of ours; a line that holds
// thousands of its bytes only fills the log.
constexpr size_t kLoggedNameBytes = 64;
std::string LoggedName(std::string_view name);

// A count as a log line shows it, its thousands grouped: 2298 as "2,298".
std::string GroupedCount(uint64_t value);

// The file name the peer is told: the part after the last "\" or "/", so no
// local folder ever leaves this station.
const char* FileNameOfPath(const char* path);

}  // namespace TSIP
