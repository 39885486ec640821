#include "reports/engines/MemoReport/memo_engine.h"

#include "platform/reportcore/report_doc.h"
#include "platform/reportcore/xml_text.h"
#include "platform/reportcore/xml_trans.h"
#include "reports/common/file_object.h"
#include "reports/common/unicode_file.h"
#include "reports/engines/MemoReport/memo_text.h"

namespace {
constexpr int32_t kLogSessionFailure = 50;
}  // namespace

HRESULT TMemoReportEngineSession::PrepareSession() {
  const HRESULT hr = files_.Make(Environment());
  if (SUCCEEDED(hr)) item_file_ = files_.item;
  return hr;
}

HRESULT TMemoReportEngineSession::Execute() {
  SetProgress(0);
  IUnknown* environment = ReportEnvironment() != nullptr ? ReportEnvironment() : Environment();
  memo_text::PlaceholderTable placeholders = memo_text::ProjectPlaceholders(ReportProject(), environment);
  // The texts as the report can hold them; the user is told which of them
  // it shows otherwise (a job's file name in another code page, a control
  // character in a comment).
  kv::report::LostTexts lost;
  const YString title = lost.Kept("item title", GetName());
  const YString text = lost.Kept(title + " text", GetTextTemplate());
  // A value is named by what it is: the placeholder is what the template
  // holds in its place, not what the user reads in the report.
  for (int i = 0; i < memo_text::kPlaceholderCount; ++i) {
    TReportPlaceholder& placeholder = placeholders[i];
    if (text.find(placeholder.placeholder) != YString::npos)  // a value the text does not show loses nothing
      placeholder.value = lost.Kept(title + " " + memo_text::PlaceholderWords(i), placeholder.value);
  }
  lost.Tell(LogStream());
  HRESULT hr;
  if (ReportOutputFormat() == kReportFormatWord) {
    ReportDoc document(item_file_, YString());
    hr = document.mkText(title, text, memo_text::kPlaceholderCount, placeholders.data());
  } else {
    try {
      CUnicodeFile data(files_.data, CUnicodeFile::kCreateAndWrite);
      data.WriteText(memo_text::DataText(title, text, placeholders));
      data.Close();
    } catch (const CFileException& e) {
      LogStream().Message("Report data file " + e.GetFileName() + " cannot be written: " + e.what(),
                          kLogSessionFailure);
      return e.GetHResult();
    }
    hr = xmlTrans(files_.data, GetReportsFolder() + "MemoReport.xsl", item_file_, true);
  }
  SetProgress(100);
  return hr;
}

TMemoReportEngine::TMemoReportEngine() : TItemReportEngine(memo_strings::kCommandName, memo_strings::kCommandComment) {}
