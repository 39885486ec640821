#include "platform/proccore/proccore.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/proccore/core_run.h"
#include "platform/proccore/rinex_observation_facts.h"
#include "platform/ui/messages.h"

namespace kvproccore {

namespace {

namespace fs = std::filesystem;

struct Installed {
  std::mutex mutex;
  // The raw-data library reads the files unless a test puts its own.
  std::shared_ptr<IObservationFacts> observation_facts = std::make_shared<RinexObservationFacts>();
  ResultWriterFactory result_writer;
};

Installed& GetInstalled() {
  static Installed installed;
  return installed;
}

// Every run of the process, so that none outlives it: at exit the runs
// still going are stopped (their tools ended) and their threads joined.
class Runs {
 public:
  ~Runs() {
    std::lock_guard lock(mutex_);
    for (auto& run : runs_) run->StopAndJoin();
  }
  void Add(std::unique_ptr<CoreRun> run) {
    std::lock_guard lock(mutex_);
    std::erase_if(runs_, [](const std::unique_ptr<CoreRun>& r) { return r->Finished(); });
    runs_.push_back(std::move(run));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<CoreRun>> runs_;
};

Runs& GetRuns() {
  static Runs runs;
  return runs;
}

bool IsExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// The tool's path from the root, as it runs in the run folder; none when
// the working folder it is relative to is gone.
std::string ToolPathFromRoot(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? std::string() : absolute.string();
}

void Refuse(const std::string& run_folder, const std::string& reason) {
  std::error_code ec;
  if (run_folder.empty() || !fs::is_directory(run_folder, ec)) return;
  std::ofstream(fs::path(run_folder) / "core.log", std::ios::binary | std::ios::app)
      << "the task was not started: " << reason << "\n";
}

}  // namespace

void SetObservationFacts(std::shared_ptr<IObservationFacts> facts) {
  std::lock_guard lock(GetInstalled().mutex);
  GetInstalled().observation_facts = std::move(facts);
}

void SetResultWriterFactory(ResultWriterFactory factory) {
  std::lock_guard lock(GetInstalled().mutex);
  GetInstalled().result_writer = std::move(factory);
}

std::string FindTool() {
  if (const char* override_path = std::getenv("KV_RNX2RTKP"); override_path && *override_path) {
    // Absolute, as the tool runs in the run folder.
    return IsExecutableFile(override_path) ? ToolPathFromRoot(override_path) : std::string();
  }
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "rnx2rtkp";
    if (IsExecutableFile(candidate)) return ToolPathFromRoot(candidate);
  }
  return {};
}

}  // namespace kvproccore

HWND RunTask(const char* task_text) {
  using namespace kvproccore;
  // The window system's state is made before the runs' registry, so that
  // at exit the runs end while windows still work.
  RegisterWindowMessage(kControlMessageName);
  if (!task_text) return nullptr;
  std::string error;
  auto task = ReadTask(task_text, &error);
  if (!task) return nullptr;
  const std::string run_folder = fs::path(task->job.result_path).parent_path().string();
  std::error_code ec;
  if (task->job.result_path.empty() || !fs::is_directory(run_folder, ec)) return nullptr;
  CoreSetup setup;
  setup.tool = FindTool();
  if (setup.tool.empty()) {
    Refuse(run_folder, "rnx2rtkp was not found (KV_RNX2RTKP or PATH)");
    return nullptr;
  }
  {
    std::lock_guard lock(GetInstalled().mutex);
    setup.observation_facts = GetInstalled().observation_facts;
    setup.result_writer = GetInstalled().result_writer;
  }
  if (!setup.result_writer) setup.result_writer = RxdResultWriterFactory();
  setup.task = std::move(*task);
  setup.run_folder = run_folder;
  auto run = std::make_unique<CoreRun>(std::move(setup));
  const HWND window = run->Start();
  GetRuns().Add(std::move(run));
  return window;
}
