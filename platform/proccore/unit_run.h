// One unit of work, run from start to records on a worker thread of the
// core: the tool's configuration and command line written into the run
// folder, the tool run there as a child process, its output read.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/proccore/observation_facts.h"
#include "platform/proccore/result_records.h"
#include "platform/proccore/task.h"
#include "platform/proccore/work_units.h"

namespace kvproccore {

struct UnitContext {
  std::string tool;        // the rnx2rtkp program
  std::string run_folder;  // where the unit's files go
  const TaskJob* job = nullptr;
  IObservationFacts* observation_facts = nullptr;  // null: nothing known of the files
  std::function<void(const std::string&)> log;     // a line for core.log
};

struct UnitResult {
  std::vector<ResultRecord> records;  // in file order
  bool stopped = false;               // the stop came first: no records
};

// `fraction` follows the tool's progress through the unit's span; `stop`
// ends the tool's whole process group (SIGTERM, SIGKILL a second later).
UnitResult RunUnit(const UnitContext& context, const WorkUnit& unit, std::atomic<double>* fraction,
                   const std::atomic<bool>* stop);

}  // namespace kvproccore
