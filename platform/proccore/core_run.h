// One running task of the core: its window, its worker threads and its
// result file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/proccore/observation_facts.h"
#include "platform/proccore/result_records.h"
#include "platform/proccore/task.h"
#include "platform/proccore/unit_run.h"
#include "platform/proccore/work_units.h"
#include "platform/ui/ui_types.h"

namespace kvproccore {

struct CoreSetup {
  Task task;
  std::string tool;
  std::string run_folder;
  std::shared_ptr<IObservationFacts> observation_facts;
  ResultWriterFactory result_writer;
};

class CoreRun final : public IWindowHandler {
 public:
  explicit CoreRun(CoreSetup setup);
  ~CoreRun();
  CoreRun(const CoreRun&) = delete;
  CoreRun& operator=(const CoreRun&) = delete;

  // Starts the core's thread and answers its window once it exists (null
  // when it could not be made; the thread has then ended).
  HWND Start();
  // Asks the run to stop and waits for its thread.
  void StopAndJoin();
  bool Finished() const { return finished_.load(); }

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void ThreadMain(std::promise<HWND>* window);
  void WorkerMain();
  // Handles the window's messages until `done` answers true.
  // Handles the window's messages until `done`, at least every pump
  // interval; Wake() ends a wait early when the work it waits for ends.
  void PumpUntil(const std::function<bool()>& done);
  void Wake();
  int PercentDone() const;
  std::vector<ResultRecord> TaskMessages() const;
  bool WriteResultFile();
  void Log(const std::string& line);

  CoreSetup setup_;
  std::vector<WorkUnit> units_;
  std::unique_ptr<std::atomic<double>[]> fractions_;
  std::vector<UnitResult> results_;
  UINT control_message_ = 0;
  std::atomic<size_t> next_unit_{0};
  std::atomic<size_t> running_workers_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
  std::mutex log_mutex_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::ofstream log_;
};

}  // namespace kvproccore
