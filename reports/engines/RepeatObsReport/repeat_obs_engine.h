// The repeated-observations engine ("Repeated Observations Report") and its
// item session. The session's worker reads the job's repeated pairs, writes
// the item's description (title and columns) and data (one "repvec" per
// observation with its deviations), turns the description into a style
// sheet with repeatvreport.xsl, and the data into the item file with that
// sheet.
#pragma once

#include "framework/module/registry_update.h"
#include "reports/engines/RepeatObsReport/repeat_obs_options.h"
#include "reports/engines/RepeatObsReport/repeat_obs_rows.h"
#include "reports/engines/report_text/report_text_files.h"
#include "reports/engines/item_session/item_engine.h"

class TRecurReportEngineSession : public TItemSession<TRecurReportOptions> {
 public:
  // The working files of the last start (empty before).
  const kv::report::ItemWorkingFiles& WorkingFiles() const { return files_; }

 protected:
  // Makes the four working files and hands them to the host's trash.
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  YString Fragment() const override { return {}; }

 private:
  kv::report::ItemWorkingFiles files_;
};

class TRecurReportEngine
    : public TItemReportEngine<TRecurReportEngine, TRecurReportOptions, TRecurReportEngineSession> {
 public:
  TRecurReportEngine();
  KV_DECLARE_REGISTRY_RESOURCEID(kRepeatObsRegistryScript)
};
