#include "platform/reportcore/report_doc.h"

ReportDoc::ReportDoc(YString target, YString template_path)
    : target_(std::move(target)), template_path_(std::move(template_path)) {}

HRESULT ReportDoc::Compose(const std::vector<YString>&) { return E_NOTIMPL; }

HRESULT ReportDoc::mkText(const YString&, const YString&, int, const TReportPlaceholder*) { return E_NOTIMPL; }
