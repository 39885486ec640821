#include "platform/reportcore/report_xml.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <string>

#include "platform/framework/propclass/property_sheet.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/reportcore/xml_text.h"
#include "platform/xml/xml_dom.h"

namespace {

const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// Writes the document as it stands (indented where no text is mixed in).
HRESULT SaveDocument(xmlDocPtr doc, const YString& file) {
  const kv::report::QuietXmlErrors quiet;
  if (xmlSaveFormatFileEnc(file.c_str(), doc, "UTF-8", 1) < 0) return E_FAIL;
  return S_OK;
}

}  // namespace

// The run's document: one per writer, the head made by RPTXML, the rows
// by Unload.
struct CReportXML::Tree {
  xmlDocPtr doc = nullptr;
  xmlNodePtr root = nullptr;
  xmlNodePtr rows = nullptr;
  std::vector<uint16_t> columns;
  std::vector<std::string> element_names;
  ComPtr<IPropertyObjectFactory> factory;
  ~Tree() { xmlFreeDoc(doc); }
};

CReportXML::CReportXML(IUnknown* environment) : environment_(environment) {}
CReportXML::~CReportXML() = default;

void CReportXML::SetFilter(IObjectFilter* filter) { filter_ = filter; }

YString CReportXML::SafeElementName(const YString& name) {
  YString safe;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    size_t length = 1;
    // One "_" for one character, however many bytes it takes.
    if (c >= 0xC0) length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    safe += IsNameChar(c) ? static_cast<char>(c) : '_';
    i += length;
  }
  if (safe.empty() || (safe[0] >= '0' && safe[0] <= '9') || safe[0] == '.' || safe[0] == '-') safe.insert(0, "_");
  return safe;
}

HRESULT CReportXML::RPTXML(const YString& title, const std::vector<uint16_t>& columns, REFCLSID clsid,
                           const YString& file) {
  auto tree = std::make_unique<Tree>();
  KVCoGetClassObject(clsid, &tree->factory, environment_.Get());
  tree->doc = xmlNewDoc(X("1.0"));
  if (tree->doc == nullptr) return E_OUTOFMEMORY;
  tree->root = xmlNewDocNode(tree->doc, nullptr, X("report"), nullptr);
  if (tree->root == nullptr) return E_OUTOFMEMORY;
  xmlDocSetRootElement(tree->doc, tree->root);
  xmlNewProp(tree->root, X("title"), X(kv::report::XmlSafeText(title)));
  xmlNodePtr heads = xmlNewChild(tree->root, nullptr, X("columns"), nullptr);
  if (heads == nullptr) return E_OUTOFMEMORY;
  tree->columns = columns;
  for (size_t nr = 0; nr < columns.size(); ++nr) {
    const int32_t id = columns[nr];
    YString heading = GetAdditionalItemName(tree->factory, id, kItemNameHeading | kItemNameWithUnit);
    if (heading.empty()) heading = GetItemName(tree->factory, id, kItemNameHeading | kItemNameWithUnit);
    YString name = GetAdditionalItemName(tree->factory, id, 0);
    if (name.empty()) name = GetItemName(tree->factory, id, 0);
    tree->element_names.push_back(SafeElementName(name));
    xmlNodePtr column = xmlNewTextChild(heads, nullptr, X("column"), X(kv::report::XmlSafeText(heading)));
    if (column == nullptr) return E_OUTOFMEMORY;
    xmlNewProp(column, X("nr"), X(std::to_string(nr)));
    xmlNewProp(column, X("id"), X(std::to_string(id)));
    xmlNewProp(column, X("name"), X(tree->element_names.back()));
  }
  tree_ = std::move(tree);
  return SaveDocument(tree_->doc, file);
}

HRESULT CReportXML::Unload(const std::vector<uint16_t>& columns, const YString& row_element,
                           IPropertyObjectSet* objects, const YString& file) {
  if (!tree_) return E_UNEXPECTED;
  Tree& tree = *tree_;
  if (columns != tree.columns) {
    // Rows named after other columns than the head's: name them afresh.
    tree.columns = columns;
    tree.element_names.clear();
    for (uint16_t id : columns) {
      YString name = GetAdditionalItemName(tree.factory, id, 0);
      if (name.empty()) name = GetItemName(tree.factory, id, 0);
      tree.element_names.push_back(SafeElementName(name));
    }
  }
  if (tree.rows != nullptr) {  // a second Unload replaces the rows
    xmlUnlinkNode(tree.rows);
    xmlFreeNode(tree.rows);
  }
  tree.rows = xmlNewChild(tree.root, nullptr, X("rows"), nullptr);
  if (tree.rows == nullptr) return E_OUTOFMEMORY;
  const YString row_name = SafeElementName(row_element);
  const uint32_t count = objects != nullptr ? objects->count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IPropertyObject> object;
    if (FAILED(objects->get_at(i, &object)) || !object || IfExcludeObject(object)) continue;
    xmlNodePtr row = xmlNewChild(tree.rows, nullptr, X(row_name), nullptr);
    if (row == nullptr) return E_OUTOFMEMORY;
    for (size_t c = 0; c < columns.size(); ++c) {
      const int32_t id = columns[c];
      YString text = GetAdditionalItemText(object, id, 0);
      if (text.empty()) text = GetItemText(object, id, 0);
      const std::string safe = kv::report::XmlSafeText(text);
      xmlNodePtr cell = xmlNewTextChild(row, nullptr, X(tree.element_names[c]), safe.empty() ? nullptr : X(safe));
      if (cell == nullptr) return E_OUTOFMEMORY;
      const YString status = GetItemStatus(object, id, 0);
      if (!status.empty()) xmlNewProp(cell, X("status"), X(kv::report::XmlSafeText(status)));
    }
  }
  return SaveDocument(tree.doc, file);
}

YString CReportXML::GetItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) {
  if (factory == nullptr) return {};
  YString property_name;
  if (FAILED(factory->get_PropName(id, &property_name))) property_name.clear();
  if ((flags & kItemNameHeading) == 0) return property_name;
  TPropertyElemParams params;
  const bool on_sheet = get_elem_params(factory, id, &params) == S_OK;
  YString heading = on_sheet && !params.caption.empty() ? params.caption : property_name;
  if (heading.empty() || (flags & kItemNameWithUnit) == 0) return heading;
  const TComPropertyClass property_class =
      on_sheet && params.property_class ? TComPropertyClass(params.property_class.Get()) : TComPropertyClass(factory, id);
  TComMeasureUnit unit;
  if (property_class && property_class.get_meas_unit(environment_.Get(), unit) == S_OK && unit) {
    const YString unit_name = unit.get_name();
    if (!unit_name.empty()) heading += " (" + unit_name + ")";
  }
  return heading;
}

YString CReportXML::GetItemText(IPropertyObject* object, int32_t id, uint32_t flags) {
  if (object == nullptr) return {};
  IPropertyObjectFactory* factory = object->GetMapFactory();
  uint32_t property_flags = 0;
  if (factory != nullptr && FAILED(factory->get_PropFlags(id, &property_flags))) property_flags = 0;
  if (property_flags & kPropFlagSet) return {};
  if (property_flags & kPropFlagObject) {
    ComPtr<IPropertyObject> target;
    if (object->get_Object(id, &target, 0) != S_OK || !target) return {};
    IPropertyObjectFactory* target_factory = target->GetMapFactory();
    const int32_t key = target_factory != nullptr && target_factory->get_main_key() != 0
                            ? target_factory->get_main_key()
                            : kPropKey;
    return GetItemText(target, key, flags);
  }
  TStoredBinValue value;
  if (FAILED(object->get_Value(id, &value, 0)) || value.GetDescr().type == 0) return {};
  _bin_value_descr descr = value.GetDescr();
  if (factory != nullptr) {
    _bin_value_descr declared;
    if (SUCCEEDED(factory->get_PropType(id, &declared))) descr = declared;
  }
  YString text;
  const TComPropertyClass property_class = GetIdOrganizer(id, object);
  if (property_class && SUCCEEDED(property_class.as_text(text, value, descr, flags, environment_.Get()))) return text;
  text.clear();
  if (FAILED(ValueToText(value, flags, &text))) text.clear();
  return text;
}

TComPropertyClass CReportXML::GetIdOrganizer(int32_t id, IPropertyObject* object) {
  IPropertyObjectFactory* factory = object != nullptr ? object->GetMapFactory() : nullptr;
  return factory != nullptr ? TComPropertyClass(factory, id) : TComPropertyClass();
}

IXMLDOMDocument* CReportXML::GetDocument() {
  if (!document_) CreateXmlDomDocument(IID_OF(IXMLDOMDocument), document_.AsVoidOut());
  return document_.Get();
}

YString CReportXML::GetItemStatus(IPropertyObject*, int32_t, uint32_t) { return {}; }

bool CReportXML::IfExcludeObject(IPropertyObject* object) {
  return filter_ && filter_->Test(object) != kFilterAccepts;
}

YString CReportXML::GetAdditionalItemName(IPropertyObjectFactory*, int32_t, uint32_t) { return {}; }
YString CReportXML::GetAdditionalItemText(IPropertyObject*, int32_t, uint32_t) { return {}; }
