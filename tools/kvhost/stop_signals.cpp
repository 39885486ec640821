#include "tools/kvhost/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/storage/saves_in_progress.h"

namespace kvhost {

namespace {

// Long enough for a session to see its stop request and revert; a job that
// is being read or written does not look at it, and the process ends anyway.
constexpr time_t kGraceSeconds = 3;

std::atomic<int> g_signal{0};

std::mutex g_folder_mutex;
std::set<std::string> g_folders_to_remove;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void SayStopped(int signal) {
  const char* text = signal == SIGINT ? "kvhost: stopped by SIGINT\n" : "kvhost: stopped by SIGTERM\n";
  // On a terminal the progress line goes first.
  if (::isatty(STDERR_FILENO)) text = signal == SIGINT ? "\r\x1b[Kkvhost: stopped by SIGINT\n"
                                                       : "\r\x1b[Kkvhost: stopped by SIGTERM\n";
  // One write, so the line is not torn by other output.
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void WaitForSignals(sigset_t set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  g_signal.store(signal);
  // Nothing half written may stay beside the files, and nothing more may
  // be published.
  kv::storage::AbandonSavesInProgress();
  const timespec grace{kGraceSeconds, 0};
  sigtimedwait(&set, nullptr, &grace);
  {
    std::lock_guard lock(g_folder_mutex);
    std::error_code ec;
    for (const std::string& folder : g_folders_to_remove) std::filesystem::remove_all(folder, ec);
  }
  SayStopped(signal);
  std::_Exit(kExitStopped);
}

}  // namespace

void LetFileSizeLimitsFailWrites() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &action, nullptr);
}

void WatchStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForSignals, set).detach();
}

void RemoveFolderOnStop(const std::string& folder) {
  std::lock_guard lock(g_folder_mutex);
  g_folders_to_remove.insert(folder);
}

void ForgetFolderOnStop(const std::string& folder) {
  std::lock_guard lock(g_folder_mutex);
  g_folders_to_remove.erase(folder);
}

bool StopRequested() { return g_signal.load() != 0; }

const char* StopSignalName() { return g_signal.load() == SIGINT ? "SIGINT" : "SIGTERM"; }

}  // namespace kvhost
