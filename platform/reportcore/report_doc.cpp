/*
 * Builds a word processor document from finished item files and writes single text items as such
 * files. Compose gathers everything in memory, first the template's styles or the built-in ones,
 * then each item's body in the order given, and writes once at the end, so a failing item means no
 * target is created. mkText fills in placeholders line by line and stores an HTML fragment that
 * AppendItem can read back, since its byte-order mark tells DecodeItemBytes the encoding.
 */
#include "platform/reportcore/report_doc.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <memory>

#include "platform/com/memory.h"
#include "platform/reportcore/composition.h"
#include "platform/reportcore/report_html.h"
#include "platform/reportcore/report_xml.h"
#include "platform/reportcore/xml_text.h"
#include "platform/xml/xml_quiet_errors.h"

namespace {

std::string Str(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

// The page a word processor sets the document on (A4, 2.54 cm margins),
// before the template's own styles, which may set another.
constexpr const char* kPageSetUp =
    "@page WordSection1 { size: 595.3pt 841.9pt; margin: 72pt 72pt 72pt 72pt; }\n"
    "div.WordSection1 { page: WordSection1; }\n";

// What the document looks like without a usable template.
constexpr const char* kBuiltInStyles =
    "body { font-family: \"DejaVu Sans\", Arial, sans-serif; font-size: 10pt; }\n"
    "h1 { font-size: 16pt; margin: 0 0 12pt 0; }\n"
    "h2 { font-size: 13pt; margin: 12pt 0 6pt 0; }\n"
    "p { margin: 0 0 4pt 0; }\n"
    "table { border-collapse: collapse; margin: 0 0 12pt 0; }\n"
    "th { border: 1px solid #808080; background: #E0E0E0; padding: 2pt 4pt; text-align: left; }\n"
    "td { border: 1px solid #808080; padding: 2pt 4pt; }\n"
    "td.fail, .fail { color: #C00000; font-weight: bold; }\n";

// The word processor's own settings block, hidden from everyone else in a
// conditional comment.
constexpr const char* kWordSettings =
    "[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View><w:Zoom>100</w:Zoom>"
    "</w:WordDocument></xml><![endif]";

// Quotes are escaped too, so the result fits an attribute value as well as element text.
std::string Escaped(const std::string& text) { return kv::report::XmlEncodeText(text, true); }

// The styles of the template: the text of its <style> elements; empty when
// it cannot be read or holds none.
std::string TemplateStyles(const std::string& path) {
  std::string bytes;
  if (path.empty() || FAILED(kv::report::ReadFileBytes(path, ReportHtml::kMaxItemBytes, &bytes))) return {};
  const std::string html = kv::report::DecodeItemBytes(bytes);
  const kv::xml::QuietXmlErrors quiet;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(html.data(), static_cast<int>(std::min<size_t>(html.size(), INT32_MAX)), nullptr, "UTF-8",
                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER),
      xmlFreeDoc);
  if (!doc) return {};
  std::string css;
  // Each entry is the first node of a sibling list; child lists wait here instead of in recursive
  // calls, so deep nesting does not use up the call stack. A document without a root puts a null
  // here, which the inner loop passes over.
  std::vector<xmlNodePtr> pending{xmlDocGetRootElement(doc.get())};
  while (!pending.empty()) {
    xmlNodePtr node = pending.back();
    pending.pop_back();
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      if (Str(node->name) == "style") {
        // libxml2 allocates this string for the caller, so it is copied into the styles first and
        // then given back with xmlFree.
        xmlChar* text = xmlNodeGetContent(node);
        css += Str(text);
        css += '\n';
        xmlFree(text);
      } else if (node->children != nullptr) {
        pending.push_back(node->children);
      }
    }
  }
  // Every style element adds a line break, so an empty one leaves "\n" rather than nothing. Blank
  // text has to count as no styles, or Compose would not fall back to the built-in ones.
  return css.find_first_not_of(" \t\r\n") == std::string::npos ? std::string() : css;
}

}  // namespace

ReportDoc::ReportDoc(YString target, YString template_path)
    : target_(std::move(target)), template_path_(std::move(template_path)) {
  std::replace(template_path_.begin(), template_path_.end(), '\\', '/');
}

HRESULT ReportDoc::Compose(const std::vector<YString>& item_files) {
  if (target_.empty()) return E_INVALIDARG;
  std::string styles = TemplateStyles(template_path_);
  used_built_in_styles_ = styles.empty();
  if (used_built_in_styles_) {
    styles = kBuiltInStyles;
    if (log_)
      log_->Message("Report template \"" + template_path_ + "\" is missing or has no styles; built-in styles used", 1,
                    nullptr, nullptr, 0, nullptr);
  }
  std::string text =
      "<!DOCTYPE html>\n"
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:w=\"urn:schemas-microsoft-com:office:word\">"
      "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
      "<meta name=\"ProgId\" content=\"Word.Document\" /><title></title><!--" +
      std::string(kWordSettings) + "-->" + kv::report::StyleElement(std::string(kPageSetUp) + styles) +
      "</head><body><div class=\"WordSection1\">";
  for (const YString& item : item_files) {
    // AppendItem closes the elements an item left open, so the closing tags added after the loop
    // still match the page section.
    const HRESULT hr = kv::report::AppendItem(item, kv::report::ReportReader::kWordProcessor, &text);
    if (FAILED(hr)) return hr;
  }
  text += "</div></body></html>\n";
  return kv::report::WriteFileBytes(target_, text, true);
}

HRESULT ReportDoc::mkText(const YString& title, const YString& text, int count, const TReportPlaceholder* rows) {
  // A null row array is accepted only together with a count of 0.
  if (target_.empty() || count < 0 || (count > 0 && rows == nullptr)) return E_INVALIDARG;
  std::string fragment =
      "<body><h2 class=\"item-title\" dir=\"auto\">" + Escaped(kv::report::XmlSafeText(title)) + "</h2>";
  const std::string safe = kv::report::XmlSafeText(text);
  size_t line_start = 0;
  // For "a\r\nb" the first line ends at 2 and its content at 1, and the next starts at 3. An empty
  // line in between gives an empty paragraph, but a final line break adds none.
  while (line_start < safe.size()) {
    size_t line_end = safe.find('\n', line_start);
    if (line_end == std::string::npos) line_end = safe.size();
    size_t content_end = line_end;
    if (content_end > line_start && safe[content_end - 1] == '\r') --content_end;
    fragment += "<p dir=\"auto\">";
    // One pass: a value is written out and never searched for placeholders.
    for (size_t at = line_start; at < content_end;) {
      const TReportPlaceholder* hit = nullptr;
      for (int r = 0; r < count && hit == nullptr; ++r) {
        const YString& mark = rows[r].placeholder;
        // An empty placeholder would match everywhere without moving the position on, so the loop
        // would never end. The first matching row wins: with "#A" listed before "#AB", the text
        // "#AB" becomes the value of "#A" followed by "B". A match must also end within the line.
        if (!mark.empty() && at + mark.size() <= content_end && safe.compare(at, mark.size(), mark) == 0) hit = &rows[r];
      }
      if (hit == nullptr) {
        // Going byte by byte does not harm UTF-8 letters, because only ASCII characters are
        // escaped and other bytes pass through unchanged.
        fragment += Escaped(std::string(1, safe[at]));
        ++at;
        continue;
      }
      // The value did not go through the cleaning of the text above, so it gets its own before it
      // is escaped.
      fragment += "<bdi class=\"" + CReportXML::SafeElementName(hit->element) + "\">" +
                  Escaped(kv::report::XmlSafeText(hit->value)) + "</bdi>";
      // Moves on by the placeholder's length, not the value's, since the position counts in the
      // source text.
      at += hit->placeholder.size();
    }
    fragment += "</p>";
    line_start = line_end + 1;
  }
  fragment += "</body>";
  const std::u16string wide = Utf8ToUtf16(fragment);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + wide.size() * 2);
  // Low byte first, as the mark FF FE announces: U+20AC is stored as AC 20.
  for (char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  // Not exclusive, unlike in Compose: an item file already at the target is emptied and written
  // anew.
  return kv::report::WriteFileBytes(target_, bytes, false);
}
