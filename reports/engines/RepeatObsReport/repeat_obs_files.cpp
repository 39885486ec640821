/*
 * Writes the two inputs of the report's transforms. DescriptionText builds the headings as plain
 * text, while FillDataDocument builds the rows as a DOM tree that SaveDocument stores. Both rely
 * on the same quantity range and `shown` flags, so the n-th heading belongs to the n-th cell. The
 * DOM helpers return the first failing HRESULT, and FillDataDocument stops there, leaving a partly
 * filled document that the caller should not save.
 */
#include "reports/engines/RepeatObsReport/repeat_obs_files.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "framework/numbers/number_text.h"
#include "platform/com/memory.h"
#include "reports/engines/report_text/xml_escape.h"

namespace repeat_obs {

namespace {

std::u16string Wide(const YString& text) { return Utf8ToUtf16(text); }

// A new element named `name` holding `text`, appended to `parent`.
HRESULT AppendElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name, const YString& text,
                      ComPtr<IXMLDOMElement>* made) {
  ComPtr<IXMLDOMElement> element;
  HRESULT hr = document->createElement(Wide(name).c_str(), &element);
  if (FAILED(hr)) return hr;
  // The text is set while the element is still empty, since put_text replaces whatever an element
  // contains; children are appended afterwards.
  hr = element->put_text(Wide(text).c_str());
  if (FAILED(hr)) return hr;
  hr = parent->appendChild(element.Get(), nullptr);
  if (SUCCEEDED(hr) && made != nullptr) *made = element;
  return hr;
}
HRESULT AppendElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const char* name, const YString& text) {
  return AppendElement(document, parent, name, text, nullptr);
}

// A text node appended to `parent`.
HRESULT AppendText(IXMLDOMDocument* document, IXMLDOMNode* parent, const YString& text) {
  ComPtr<IXMLDOMText> node;
  const HRESULT hr = document->createTextNode(Wide(text).c_str(), &node);
  return FAILED(hr) ? hr : parent->appendChild(node.Get(), nullptr);
}

// "Name": the two names, each in an element of its own, "-" between them
// and the key in parentheses after them.
HRESULT AppendName(IXMLDOMDocument* document, IXMLDOMNode* parent, const RowTexts& texts) {
  ComPtr<IXMLDOMElement> name;
  // The element is built completely before it joins `parent`, so a failure leaves no half-made
  // name there. With the key from KeyText a name reads "P1-P2( Station #2 / #5 )".
  HRESULT hr = document->createElement(u"Name", &name);
  if (SUCCEEDED(hr)) hr = AppendElement(document, name.Get(), "point", texts.from);
  if (SUCCEEDED(hr)) hr = AppendText(document, name.Get(), "-");
  if (SUCCEEDED(hr)) hr = AppendElement(document, name.Get(), "point", texts.to);
  if (SUCCEEDED(hr) && !texts.key.empty()) hr = AppendText(document, name.Get(), "(" + texts.key + ")");
  return SUCCEEDED(hr) ? parent->appendChild(name.Get(), nullptr) : hr;
}

HRESULT SetTextAttribute(IXMLDOMElement* element, const char* name, const char* value) {
  // setAttribute takes the variant as input and does not own its string, so the BSTR is freed here
  // whatever the result.
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(Wide(value).c_str());
  const HRESULT hr = element->setAttribute(Wide(name).c_str(), v);
  SysFreeString(v.bstrVal);
  return hr;
}

bool HasValueInRange(const Row& row, int lo, int hi) {
  for (int q = lo; q <= hi; ++q)
    if (row.present[q]) return true;
  return false;
}

}  // namespace

const char* QuantityElement(int q) {
  // Indexed by Quantity, so the order must follow the enum. An index outside it gives an empty
  // name.
  static const char* const kElements[kQuantities] = {"dN", "dE", "dU", "dAZ", "dHA", "dVA", "dSD"};
  return q >= 0 && q < kQuantities ? kElements[q] : "";
}

YString DescriptionText(const YString& title, const std::vector<Column>& columns) {
  // This is joined text, not DOM output, so the title must be escaped here. Captions are inserted
  // as they come, because ColumnsOf has already made them fit for XML and a second escape would
  // spoil their entities.
  YString text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<report>\n<header>" + kv::report::EscapeXmlText(title) +
                 "</header>\n<row>repvec</row>\n";
  char letter = 'A';
  for (const Column& column : columns) {
    // In GPS-only mode the letters run A Name, B Type, C dN, D dE, E dU.
    text += "<column nr=\"" + YString(1, letter++) + "\" name=\"" + column.caption + "\">" + column.element +
            "</column>\n";
  }
  return text + "</report>\n";
}

HRESULT FillDataDocument(IXMLDOMDocument* document, const std::vector<Row>& rows, const std::vector<RowTexts>& texts,
                         bool gps_only, const std::array<bool, kQuantities>& shown, const DataFormat& format) {
  if (document == nullptr) return E_POINTER;
  ComPtr<IXMLDOMProcessingInstruction> declaration;
  HRESULT hr = document->createProcessingInstruction(u"xml", u"version=\"1.0\" encoding=\"UTF-16\"", &declaration);
  if (SUCCEEDED(hr)) hr = document->appendChild(declaration.Get(), nullptr);
  ComPtr<IXMLDOMElement> data;
  // std::addressof yields the ComPtr itself, which AppendElement expects; a plain & on it yields
  // the raw interface slot, as the createElement calls use it.
  if (SUCCEEDED(hr)) hr = AppendElement(document, document, "data", "\r\n", std::addressof(data));
  if (FAILED(hr)) return hr;
  const int lo = gps_only ? kN : kAz, hi = gps_only ? kU : kSD;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    // FindRepeatedGroups clears the flags of values without a partner; a row left with none in the
    // range is skipped, and `i` still matches its text.
    if (!HasValueInRange(row, lo, hi)) continue;
    ComPtr<IXMLDOMElement> element;
    hr = AppendElement(document, data.Get(), "repvec", "\r\n", std::addressof(element));
    if (SUCCEEDED(hr)) hr = AppendName(document, element.Get(), texts[i]);
    if (SUCCEEDED(hr)) hr = AppendElement(document, element.Get(), "Type", texts[i].type);
    for (int q = lo; q <= hi && SUCCEEDED(hr); ++q) {
      if (!shown[q]) continue;
      // A shown quantity without a deviation still gets a cell, holding a blank, so the later
      // cells stay under their headings.
      YString text = " ";
      if (row.present[q] && row.HasDeviation(q)) {
        // The sign is dropped and the unit applied: an angle deviation of -0.00002 rad becomes
        // 4.125 seconds and prints as "4.1"; 0.0123 m with factor 1.0 and 3 decimals prints as
        // "0.012".
        const double size = std::fabs(row.deviation[q]) * (IsAngle(q) ? kSecondsPerRadian : format.factor);
        text = FormatFixed(size, IsAngle(q) ? 1 : format.decimals, ".", false);
      }
      ComPtr<IXMLDOMElement> cell;
      hr = AppendElement(document, element.Get(), QuantityElement(q), text, std::addressof(cell));
      // The test uses the row's own deviation in radians or metres, not the rounded text or the
      // job's unit, so a change of display settings cannot alter the status.
      if (SUCCEEDED(hr) && DeviationFails(format.tolerances, row, q)) hr = SetTextAttribute(cell.Get(), "status", "fail");
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SaveDocument(IXMLDOMDocument* document, const YString& path) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(Wide(path).c_str());
  const HRESULT hr = document->save(v);
  SysFreeString(v.bstrVal);
  return hr;
}

}  // namespace repeat_obs
