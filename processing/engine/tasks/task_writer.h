// The task of one processing session: the text that tells the processing
// core which files, points, occupations, antennas and vectors or fans to
// work on, with which engine, and where to put the result; and its copy in
// the run folder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/log_stream.h"
#include "processing/engine/job/proc_job.h"
#include "processing/engine/job/processing_option_ids.h"
#include "processing/engine/tasks/task_text.h"

// Session kinds.
inline constexpr int32_t kTaskStatic = 1;
inline constexpr int32_t kTaskStopGo = 2;
inline constexpr int32_t kTaskKinematic = 3;

struct TTaskSettings {
  YString project_name;  // the project's property 13
  YString run_folder;    // ends with the folder separator
  TJobOptions options;
  int32_t processor_count = 1;
};

// The settings of a run's tasks: the project's name (13), the options'
// values and this process's processor count.
TTaskSettings TaskSettingsOf(IPropertyObject* project, IPropertyObject* options, const YString& run_folder);

// "Auto", "L1 & L2", ... "Wide Lane" for modes 0 to 10; empty otherwise.
YString EngineModeName(int32_t mode);
// The engine mode a session of the kind runs: a stop-and-go task asks for
// "L1 & L2" in place of "Auto" when every stop-and-go vector is shorter
// than 10 km.
int32_t SessionEngineMode(const TProcJob& job, const TEngineModes& modes, int32_t kind);
// "static.ini", "stop_go.ini", "kinematic.ini".
YString TaskFileName(int32_t kind);

class TTaskWriter {
 public:
  TTaskWriter(const TProcJob& job, const TTaskSettings& settings, TComLogStream log);

  // The whole task of a session of the kind.
  YString WriteTask(int32_t kind);
  // The [VECTOR:n] and [FAN:n] sections of a list, n from 1.
  void WriteVectors(const std::vector<TProcVector*>& list);
  void WriteFans(const std::vector<TProcFan*>& list);

  const YString& Text() const { return text_.Text(); }

 private:
  void WriteJob(int32_t kind);
  void WriteFiles();
  void WritePoints();
  void WriteOccupations();
  void WriteAntennas();
  int32_t PointId(IPropertyObject* point) const;
  int32_t OccupationId(IPropertyObject* occupation) const;

  const TProcJob& job_;
  const TTaskSettings& settings_;
  TComLogStream log_;
  TTaskText text_;
};

// Writes the session's task and its copy in the run folder (a copy that
// cannot be written is not reported: the core gets the text all the same).
// Answers 0.
HRESULT WriteTaskFile(const TProcJob& job, const TTaskSettings& settings, int32_t kind, const TComLogStream& log,
                      YString* task_text);
// Saves the text as the kind's file in the folder; false when it cannot be
// written.
bool SaveTaskFile(const YString& run_folder, int32_t kind, const YString& text);
