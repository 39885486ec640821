#include "platform/reportcore/report_html.h"

#include <memory>

#include "platform/reportcore/composition.h"
#include "platform/reportcore/working_files.h"
#include "platform/reportcore/xml_text.h"

namespace {
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
}  // namespace

ReportHtml::ReportHtml(YString target) : target_(std::move(target)) {}

HRESULT ReportHtml::Compose(const YString& title, const std::vector<YString>& item_files) {
  if (target_.empty()) return E_INVALIDARG;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlNewDoc(X("1.0")), xmlFreeDoc);
  if (!doc) return E_OUTOFMEMORY;
  xmlNodePtr html = xmlNewDocNode(doc.get(), nullptr, X("html"), nullptr);
  xmlDocSetRootElement(doc.get(), html);
  xmlNodePtr head = xmlNewChild(html, nullptr, X("head"), nullptr);
  const std::string safe_title = kv::report::XmlSafeText(title);
  xmlNewTextChild(head, nullptr, X("title"), X(safe_title.c_str()));
  // Without report.css the report keeps its content and loses its looks.
  std::string css;
  if (SUCCEEDED(kv::report::ReadFileBytes(kv::report::ReportsFolder() + "report.css", kMaxItemBytes, &css)))
    kv::report::SetStyleText(xmlNewChild(head, nullptr, X("style"), nullptr), kv::report::DecodeItemBytes(css));
  xmlNodePtr body = xmlNewChild(html, nullptr, X("body"), nullptr);
  xmlNodePtr band = xmlNewTextChild(body, nullptr, X("h1"), X(safe_title.c_str()));
  xmlNewProp(band, X("class"), X("report-title"));
  for (const YString& item : item_files) {
    std::string bytes;
    const HRESULT hr = kv::report::ReadFileBytes(item, kMaxItemBytes, &bytes);
    if (FAILED(hr)) return hr;
    kv::report::AppendItemBody(item, kv::report::DecodeItemBytes(bytes), body, kv::report::PictureTypes::kWeb);
  }
  return kv::report::WriteComposedDocument(doc.get(), target_);
}
