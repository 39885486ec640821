#include "platform/reportcore/report_html.h"

ReportHtml::ReportHtml(YString target) : target_(std::move(target)) {}

HRESULT ReportHtml::Compose(const YString&, const std::vector<YString>&) { return E_NOTIMPL; }
