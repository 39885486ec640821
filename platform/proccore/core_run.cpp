#include "platform/proccore/core_run.h"

#include <algorithm>
#include <filesystem>

#include "platform/process/affinity.h"
#include "platform/proccore/proccore.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace kvproccore {

namespace {

namespace fs = std::filesystem;

// The core's thread handles its window's messages at least this often
// (the session's control window waits on them).
constexpr std::chrono::milliseconds kPumpInterval(5);
// However many processors a task names, no more tools than this run at once.
constexpr int kMaxToolsAtOnce = 64;

}  // namespace

CoreRun::CoreRun(CoreSetup setup) : setup_(std::move(setup)) {
  units_ = MakeWorkUnits(setup_.task);
  fractions_ = std::make_unique<std::atomic<double>[]>(units_.size());
  results_.resize(units_.size());
  log_.open(fs::path(setup_.run_folder) / "core.log", std::ios::binary | std::ios::app);
}

CoreRun::~CoreRun() { StopAndJoin(); }

HWND CoreRun::Start() {
  control_message_ = RegisterWindowMessage(kControlMessageName);
  std::promise<HWND> window;
  std::future<HWND> made = window.get_future();
  thread_ = std::thread(&CoreRun::ThreadMain, this, &window);
  return made.get();
}

void CoreRun::StopAndJoin() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void CoreRun::Log(const std::string& line) {
  std::lock_guard lock(log_mutex_);
  log_ << line << "\n";
  log_.flush();
}

LRESULT CoreRun::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == control_message_ && control_message_ != 0) {
    if (wparam == kControlProgress) return PercentDone();
    if (wparam == kControlStop) {
      if (!stop_.exchange(true)) Log("stop requested");
      return 0;
    }
    return 0;
  }
  // Closing the window is a stop; the window itself goes when the run ends.
  if (msg == WM_CLOSE) {
    if (!stop_.exchange(true)) Log("stop requested by closing the window");
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

int CoreRun::PercentDone() const {
  if (units_.empty()) return 100;
  double done = 0;
  for (size_t i = 0; i < units_.size(); ++i) done += fractions_[i].load();
  return int(std::clamp(100.0 * done / double(units_.size()), 0.0, 100.0));
}

void CoreRun::PumpUntil(const std::function<bool()>& done) {
  MSG msg;
  while (true) {
    while (PeekMessage(&msg, PM_REMOVE)) kvui::DispatchTakenMessage(&msg);
    std::unique_lock lock(wake_mutex_);
    if (wake_.wait_for(lock, kPumpInterval, done)) return;
  }
}

void CoreRun::Wake() {
  // Taken so that a wake between the waiter's test and its wait is not lost.
  std::lock_guard lock(wake_mutex_);
  wake_.notify_all();
}

void CoreRun::ThreadMain(std::promise<HWND>* window) {
  const HWND hwnd = CreateWindow(nullptr, "ProcCore", 0, CRect(0, 0, 300, 50), nullptr, 0, this);
  window->set_value(hwnd);  // `window` is gone from here on
  if (!hwnd) {
    Log("the core's window could not be made");
    finished_ = true;
    return;
  }
  // A raw-filter task does not say how many processors it may use.
  const int cpus = setup_.task.job.num_cpus.value_or(int(kv::process::AffinityProcessorCount()));
  const size_t workers = std::min<size_t>(size_t(std::clamp(cpus, 1, kMaxToolsAtOnce)), units_.size());
  Log("task \"" + setup_.task.job.name + "\": " + std::to_string(units_.size()) + " units, up to " +
      std::to_string(workers) + " at once, with " + setup_.tool);
  running_workers_ = workers;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) threads.emplace_back(&CoreRun::WorkerMain, this);
  PumpUntil([this] { return running_workers_.load() == 0; });
  for (std::thread& thread : threads) thread.join();

  if (!stop_) {
    std::atomic<bool> written_flag{false};
    auto written = std::async(std::launch::async, [this, &written_flag] {
      const bool ok = WriteResultFile();
      written_flag = true;
      Wake();
      return ok;
    });
    PumpUntil([&written_flag] { return written_flag.load(); });
    written.get();
  } else {
    Log("stopped: no result file");
  }
  DestroyWindow(hwnd);
  finished_ = true;
}

void CoreRun::WorkerMain() {
  UnitContext context;
  context.tool = setup_.tool;
  context.run_folder = setup_.run_folder;
  context.job = &setup_.task.job;
  context.observation_facts = setup_.observation_facts.get();
  context.log = [this](const std::string& line) { Log(line); };
  while (!stop_) {
    const size_t index = next_unit_++;
    if (index >= units_.size()) break;
    results_[index] = RunUnit(context, units_[index], &fractions_[index], &stop_);
    fractions_[index] = 1.0;
  }
  --running_workers_;
  Wake();
}

std::vector<ResultRecord> CoreRun::TaskMessages() const {
  std::vector<ResultRecord> messages;
  const TaskJob& job = setup_.task.job;
  if (job.meteo_given) {
    messages.push_back(TRXDMessage{kMessageInformation,
                                     "The troposphere is modelled by Saastamoinen with the standard atmosphere; "
                                     "the task's meteorological values and model are not used"});
  }
  if (job.estimate_tropo) {
    messages.push_back(TRXDMessage{kMessageInformation,
                                     "Zenith delays are estimated for vectors long enough over spans long enough; "
                                     "Meteo.MinConstTime is not used"});
  }
  if (setup_.task.antenna_values_unused) {
    messages.push_back(TRXDMessage{kMessageInformation,
                                     "Antenna L2 offsets and direction patterns are not used: the tool is given "
                                     "the L1 offsets of each occupation and no antenna model"});
  }
  return messages;
}

bool CoreRun::WriteResultFile() {
  const std::string& path = setup_.task.job.result_path;
  std::string error;
  std::unique_ptr<IResultWriter> writer = setup_.result_writer(path, &error);
  bool whole = writer != nullptr;
  if (writer) {
    for (const ResultRecord& record : TaskMessages()) whole = whole && writer->Write(record);
    for (const UnitResult& result : results_) {
      for (const ResultRecord& record : result.records) whole = whole && writer->Write(record);
    }
    if (!whole) error = "a record could not be written";
  }
  // A stop that came while writing still leaves no result file.
  if (whole && !stop_) whole = writer->Commit(&error);
  else if (writer) writer->Abandon();
  if (stop_) {
    Log("stopped: no result file");
    return false;
  }
  Log(whole ? "result file written: " + path : "the result file " + path + " could not be written: " + error);
  return whole;
}

}  // namespace kvproccore
