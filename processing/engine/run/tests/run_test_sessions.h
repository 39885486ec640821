// Recording stand-ins for a processing run's child sessions and the host's
// raw-data export filter, installed as the run's session factories for the
// life of a scope: a test sees which sessions the set-up makes, in which
// order, what each export was asked to write, and how the results step
// answered each commit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/engine_session.h"
#include "processing/engine/run/run_sessions.h"

struct TExportRequest {
  std::string file;
  uint32_t navigation = 0;  // 45
  uint32_t code_only = 0;   // 46
  uint32_t flags = 0;
  bool has_filter = false;
};

struct TRunRecord {
  // "export", "processing:<kind>", "rtk:<index>", "dops", "import", in the
  // order they were made.
  std::vector<std::string> made;
  // "start:<name>" and "end:<name>" as the group runs them.
  std::vector<std::string> events;
  std::vector<TExportRequest> exports;
  std::vector<HRESULT> results_steps;  // the results step's answer to each commit
  uint32_t wanted_occupations = 0;
  std::vector<IPropertyObject*> wanted;
  // Settings of the fakes.
  bool without_export_filter = false;
  int failing_export = -1;      // the request (0-based) that fails; -1 none
  HRESULT import_state = S_OK;  // the import session's end state
  bool failing_processing = false;  // processing sessions cannot be made
  HRESULT dops_state = S_OK;        // the DOP session's end state
  // Called in each processing session's commit, before the results step.
  std::function<void(TProcessingRun*)> on_processing_commit;
};

class TRecordingRunSessions {
 public:
  TRecordingRunSessions();
  ~TRecordingRunSessions();
  TRecordingRunSessions(const TRecordingRunSessions&) = delete;
  TRecordingRunSessions& operator=(const TRecordingRunSessions&) = delete;
  TRunRecord record;
};
