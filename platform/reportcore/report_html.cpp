/*
 * Builds the complete report as one string in memory and writes it out after the last item was
 * appended, so an item that fails ends the composition before the target is created.
 */
#include "platform/reportcore/report_html.h"

#include "platform/reportcore/composition.h"
#include "platform/reportcore/working_files.h"
#include "platform/reportcore/xml_text.h"

ReportHtml::ReportHtml(YString target) : target_(std::move(target)) {}

HRESULT ReportHtml::Compose(const YString& title, const std::vector<YString>& item_files) {
  if (target_.empty()) return E_INVALIDARG;
  // Characters XML cannot hold are dropped first and the rest is escaped, because the title is
  // placed into markup twice: in the head and in the heading.
  const std::string safe_title = kv::report::XmlEncodeText(kv::report::XmlSafeText(title), false);
  std::string text =
      "<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"
      "<title>" + safe_title + "</title>";
  // Without report.css the report keeps its content and loses its looks.
  std::string css;
  if (SUCCEEDED(kv::report::ReadFileBytes(kv::report::ReportsFolder() + "report.css", kMaxItemBytes, &css)))
    text += kv::report::StyleElement(kv::report::DecodeItemBytes(css));
  // The report's name is the user's: its direction its own.
  text += "</head><body><h1 class=\"report-title\" dir=\"auto\">" + safe_title + "</h1>";
  for (const YString& item : item_files) {
    const HRESULT hr = kv::report::AppendItem(item, kv::report::ReportReader::kWeb, &text);
    if (FAILED(hr)) return hr;
  }
  text += "</body></html>\n";
  return kv::report::WriteFileBytes(target_, text, true);
}
