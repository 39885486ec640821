// The filter session of one raw-data file group: exports the group's raw
// data into a run folder of its own ("RWF"), writes the raw-filter task,
// runs the processing core on it and writes each occupation's position and
// accuracy back on commit.
//
// The host drives it in two steps. StartSession makes the run folder,
// writes the task and starts the export session; the progress runs 0 to
// 50 with the export's. When the export is over the session asks to be
// ended (kSessionGoesOn); EndSession(commit) ends the export and only then
// starts the worker, which runs the core (50 to 100). The host's second
// EndSession reads "result.rxd" into the occupations.
#pragma once

#include <vector>

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/wrappers.h"
#include "platform/rxd/rxd_file.h"
#include "processing/engine/core/core_execute.h"

class TOccupFilterSession : public CComObjectRoot, public IEngineSessionImplBase, public CRXDFile {
 public:
  ~TOccupFilterSession() override;
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // The group to filter and the job.
  void Init(IPropertyObjectSet* group, IPropertyObject* project);

  HRESULT StartSession(IUnknown* environment, ILogStream* log) override;
  HRESULT GetProgressState(uint8_t* percent) override;
  HRESULT IsFinished() override;
  HRESULT EndSession(BOOL commit) override;
  // The worker starts from EndSession, once the export is over.
  bool StartThread() override { return true; }
  void Stop() override;

  bool MakeOccupation(const TRXDOccupation& record) override;

  const YString& RunFolder() const { return run_folder_; }
  const YString& TaskText() const { return task_text_; }

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  HRESULT Commit() override;

 private:
  HRESULT StartExport(IUnknown* environment);

  ComPtr<IEngineSession> export_;
  TComPropertyObject project_;
  TComPropertyObjectSet group_;
  // The task's occupations by number (number 1 first).
  std::vector<TComPropertyObject> occupations_;
  YString task_text_;
  YString run_folder_;  // ends with the separator
  TComLogStream filter_log_;  // the "Occupation:  chain" section, tied to the session
  POExecutionContext context_;
  kvprocessing::TCoreWorkerWake wake_;
};

// A new filter session for the group of the job (one reference in `out`).
HRESULT CreateOccupFilterSession(IPropertyObjectSet* group, IPropertyObject* project, IEngineSession** out);
