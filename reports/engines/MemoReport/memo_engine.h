// The project text engine ("Project Report") and its item session. For an
// HTML report the worker writes the text as a small data document that
// MemoReport.xsl turns into the item file; for a Word report the report
// core's ReportDoc::mkText writes the item file from the title, the
// template and the placeholders.
#pragma once

#include "framework/module/registry_update.h"
#include "reports/engines/MemoReport/memo_options.h"
#include "reports/engines/item_session/item_engine.h"
#include "reports/engines/report_text/report_text_files.h"

class TMemoReportEngineSession : public TItemSession<TMemoReportOptions> {
 public:
  const kv::report::ItemWorkingFiles& WorkingFiles() const { return files_; }

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  YString Fragment() const override { return {}; }

 private:
  kv::report::ItemWorkingFiles files_;
};

class TMemoReportEngine : public TItemReportEngine<TMemoReportEngine, TMemoReportOptions, TMemoReportEngineSession> {
 public:
  TMemoReportEngine();
  KV_DECLARE_REGISTRY_RESOURCEID(1)
};
