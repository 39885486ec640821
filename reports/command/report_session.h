// Running one user report: the report group session. Its children are the
// item sessions that the items' report engines make; when the host ends the
// group with commit, the group collects their item files, composes them into
// one HTML file or Word document and shows it, or copies it to the output
// path the run was given (never over an existing file).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/data_object.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/wrappers.h"
#include "framework/thread/group_engine_session.h"
#include "reports/command/user_reports.h"

// The report module exports the session class and its creator so that other
// code can make and ready a session directly.
#define KV_REPORT_EXPORT __attribute__((visibility("default")))

// Whether an item takes part in a run: its engine class's object in the
// environment applies (CmdIsApplicable, sub id 0, flags 1) to the selection
// (may be null). An opaque item never does.
bool IsItemApplicable(const TReportItem& item, IUnknown* environment, IPropertyObjectSet* selection);

class KV_REPORT_EXPORT CReportEngineSession : public TGroupEngineSession, public IDataObject {
 public:
  CReportEngineSession();
  CReportEngineSession(const CReportEngineSession& other);
  CReportEngineSession& operator=(const CReportEngineSession& other);
  ~CReportEngineSession() override;

  // Readies the run: 0; 1 when a storage is given without "OutputPath" (no
  // child is made); or the first failure of an item engine.
  HRESULT Init(TUserReport& report, IPropertyObjectSet* selection, IUnknown* environment,
               IPropertyObjectCommand* command, YString title, uint32_t output_format, IObjectFilter* filter,
               IPropStorage* storage);

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  HRESULT StartSession(IUnknown* environment, ILogStream* log) override;
  HRESULT EndSession(BOOL commit) override;
  HRESULT GetStatusText(BSTR* text) override;

  // IDataObject: GetData composes the finished document (CF_TEXT in
  // TYMED_FILE: its file name); QueryGetData is not offered (E_NOTIMPL).
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT QueryGetData(FORMATETC* format) override;

  const YString& OutputPath() const { return output_path_; }
  size_t ItemSessionCount() const { return item_sessions_.size(); }

 private:
  // A line in the run's "Report" log section: kind 4 with the failure's
  // text, then kind 50 with what failed.
  void LogFailure(HRESULT code, const YString& what);
  // A warning (kind 5) in that section: the report was made, short of
  // something.
  void LogWarning(const YString& text);
  // The composed document's name, after composing it into a new file.
  HRESULT Compose(YString* composed);

  TUserReport report_;
  std::vector<ComPtr<IUnknown>> item_sessions_;
  ComPtr<IUnknown> environment_;
  TComPropertyObjectSet selection_;
  ComPtr<IPropertyObjectCommand> command_;
  YString title_;
  uint32_t output_format_ = 0;
  YString output_path_;
  ComPtr<ILogStream> log_;
};

// Creates and readies a report session (CReportEngineSession::Init); any
// answer of Init but 0 (S_FALSE included) deletes it and is returned.
KV_REPORT_EXPORT HRESULT CreateReportSession(IEngineSession** out, TUserReport* report, IPropertyObjectSet* selection,
                                             IUnknown* environment, IPropertyObjectCommand* command,
                                             const YString& title, uint32_t output_format, IObjectFilter* filter,
                                             IPropStorage* storage);
