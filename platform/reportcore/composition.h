// What the HTML and Word compositions share: reading item files whatever
// their encoding, taking over their bodies into the composed document
// (pictures embedded, nothing active kept), and writing the document
// exclusively under its final name.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "platform/com/com.h"

namespace kv::report {

// The system error of a file larger than a reader takes.
inline constexpr DWORD kErrorFileTooLarge = 223;
// The largest picture embedded into a composed report.
size_t ReportPictureLimit();

// How pictures are named in data: URIs (word processors know BMP only by
// its old Windows type).
enum class PictureTypes { kWeb, kWordProcessor };

// Item bytes as UTF-8: by their byte-order mark (FF FE UTF-16LE, EF BB BF
// UTF-8), else UTF-16LE when every second byte of the start is 0, else
// UTF-8; then only what XML carries.
std::string DecodeItemBytes(std::string_view bytes);

// A regular file's bytes; a file larger than `limit` is refused (HRESULT
// of kErrorFileTooLarge), one that cannot be read gives its error.
HRESULT ReadFileBytes(const std::string& path, size_t limit, std::string* bytes);

// Parses the item's HTML (no network) and appends its body's content to
// `parent`: elements and attributes XML can name, texts; no scripts,
// styles, frames, plug-ins, event handlers or script addresses; <img src>
// naming a bare file of the item's folder embedded as a data: URI, any
// other src dropped.
HRESULT AppendItemBody(const std::string& item_path, const std::string& html, xmlNodePtr parent, PictureTypes types);

// A <style> element's content that both an XML and an HTML reader take as
// the given style sheet text.
void SetStyleText(xmlNodePtr style, const std::string& css);

// Writes the document (an <html> tree) as "<!DOCTYPE html>" and its XHTML
// serialisation, which HTML readers and XML readers both take. The target
// is created exclusively (HRESULT of ERROR_FILE_EXISTS when it exists, left
// alone); after any failure nothing is left under the name.
HRESULT WriteComposedDocument(xmlDocPtr doc, const std::string& target);

}  // namespace kv::report
