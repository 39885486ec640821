// What the HTML and Word compositions share: reading item files whatever
// their encoding, taking their bodies over as XHTML text (pictures
// embedded, nothing active kept), and writing the document exclusively
// under its final name.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace kv::report {

// The system error of a file larger than a reader takes.
inline constexpr DWORD kErrorFileTooLarge = 223;
// The largest picture embedded into a composed report.
size_t ReportPictureLimit();

// Who reads the composed document: a browser, or a word processor, which
// knows BMP pictures only by their old Windows type and knows no <bdi>: for
// it the text of each <bdi> is set between Unicode's isolate characters
// (U+2068 FIRST STRONG ISOLATE, U+2069 POP DIRECTIONAL ISOLATE), which it
// does honour.
enum class ReportReader { kWeb, kWordProcessor };

// Item bytes as UTF-8: by their byte-order mark (FF FE UTF-16LE, EF BB BF
// UTF-8), else UTF-16LE when every second byte of the start is 0, else
// UTF-8, each byte that is no UTF-8 as U+FFFD; then only what XML carries.
std::string DecodeItemBytes(std::string_view bytes);

// A regular file's bytes; a file larger than `limit` is refused (HRESULT
// of kErrorFileTooLarge), one that cannot be read gives its error.
HRESULT ReadFileBytes(const std::string& path, size_t limit, std::string* bytes);

// Escapes text for XML: "<", ">", "&", and in an attribute value '"'.
std::string XmlEncodeText(std::string_view text, bool attribute);

// A <style> element holding `css`, which both an XML and an HTML reader
// take as the style sheet text.
std::string StyleElement(const std::string& css);

// Reads the item file (at most ReportHtml::kMaxItemBytes), parses its HTML
// (no network) and appends its body's content to `out` in XHTML form:
// elements and attributes XML can name, texts; no scripts, styles, frames,
// plug-ins, event handlers or script addresses; <img src> naming a bare
// file of the item's folder embedded as a data: URI, any other src
// dropped; deeper than 200 levels only the text; for a word processor each
// <bdi>'s text between isolate characters. The file's read failure is
// returned; content no HTML reader finds anything in adds nothing.
HRESULT AppendItem(const std::string& item_path, ReportReader reader, std::string* out);

// Writes the bytes to `path`: with `exclusive` a new file (an existing one
// is refused with HRESULT of ERROR_FILE_EXISTS and left alone; after a
// failed write nothing is left), else the file created or emptied first.
// Never through a symbolic link; new files are for the user alone.
HRESULT WriteFileBytes(const std::string& path, const std::string& bytes, bool exclusive);

}  // namespace kv::report
