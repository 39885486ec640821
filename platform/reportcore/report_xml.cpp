#include "platform/reportcore/report_xml.h"

#include "platform/xml/xml_dom.h"

struct CReportXML::Tree {};

CReportXML::CReportXML(IUnknown* environment) : environment_(environment) {}
CReportXML::~CReportXML() = default;

void CReportXML::SetFilter(IObjectFilter* filter) { filter_ = filter; }

HRESULT CReportXML::RPTXML(const YString&, const std::vector<uint16_t>&, REFCLSID, const YString&) { return E_NOTIMPL; }
HRESULT CReportXML::Unload(const std::vector<uint16_t>&, const YString&, IPropertyObjectSet*, const YString&) {
  return E_NOTIMPL;
}
YString CReportXML::GetItemName(IPropertyObjectFactory*, int32_t, uint32_t) { return {}; }
YString CReportXML::GetItemText(IPropertyObject*, int32_t, uint32_t) { return {}; }
TComPropertyClass CReportXML::GetIdOrganizer(int32_t, IPropertyObject*) { return {}; }
IXMLDOMDocument* CReportXML::GetDocument() {
  if (!document_) CreateXmlDomDocument(IID_OF(IXMLDOMDocument), document_.AsVoidOut());
  return document_.Get();
}
YString CReportXML::SafeElementName(const YString& name) { return name; }
YString CReportXML::GetItemStatus(IPropertyObject*, int32_t, uint32_t) { return {}; }
bool CReportXML::IfExcludeObject(IPropertyObject* object) { return filter_ && filter_->Test(object) != kFilterAccepts; }
YString CReportXML::GetAdditionalItemName(IPropertyObjectFactory*, int32_t, uint32_t) { return {}; }
YString CReportXML::GetAdditionalItemText(IPropertyObject*, int32_t, uint32_t) { return {}; }
