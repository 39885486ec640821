#include "tools/kvhost/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/storage/saves_in_progress.h"
#include "tools/kvhost/failure.h"

namespace kvhost {

namespace {

// Long enough for a session to see its stop request and revert; a job that
// is being read or written does not look at it, and the process ends anyway.
constexpr time_t kGraceSeconds = 3;

std::atomic<int> g_signal{0};

// Publishing the run's output and taking a signal exclude each other.
std::mutex g_publish_mutex;
std::string g_published;  // the run's output, once it is in place

std::mutex g_written_mutex;
std::vector<std::string> g_written;  // every output file, in order

std::mutex g_folder_mutex;
std::set<std::string> g_folders_to_remove;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void Say(std::string text) {
  // On a terminal the progress line goes first.
  if (::isatty(STDERR_FILENO)) text = "\r\x1b[K" + text;
  // One write, so the line is not torn by other output.
  const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
}

void SayStopped(int signal) {
  Say(std::string("kvhost: stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
}

void SayTooLate(int signal, const std::string& published) {
  Say(std::string("kvhost: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + " came after " + Shown(published) +
      " was written: it is kept\n");
}

std::string Published() {
  std::lock_guard lock(g_publish_mutex);
  return g_published;
}

void RemoveFoldersOfTheRun() {
  std::lock_guard lock(g_folder_mutex);
  std::error_code ec;
  for (const std::string& folder : g_folders_to_remove) std::filesystem::remove_all(folder, ec);
}

// The grace, whole: a stop and a continue (Ctrl-Z, fg) end a wait for a
// signal early with EINTR; a second stop signal ends it at once.
void WaitOutTheGrace(const sigset_t& set) {
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += kGraceSeconds;
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) return;
    if (sigtimedwait(&set, nullptr, &left) >= 0 || errno != EINTR) return;
  }
}

void WaitForSignals(sigset_t set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  std::string published;
  {
    std::lock_guard lock(g_publish_mutex);
    g_signal.store(signal);
    published = g_published;
  }
  if (!published.empty()) {
    // Too late to stop: the run ends as it would have, in a moment.
    SayTooLate(signal, published);
    WaitOutTheGrace(set);
    RemoveFoldersOfTheRun();
    std::_Exit(0);
  }
  // Nothing half written may stay beside the files, and nothing more may
  // be published.
  kv::storage::AbandonSavesInProgress();
  WaitOutTheGrace(set);
  RemoveFoldersOfTheRun();
  // What was being published as the signal came (a module's report) was
  // finished meanwhile, and said so.
  if (OutputPublished()) std::_Exit(0);
  SayStopped(signal);
  std::_Exit(kExitStopped);
}

// A handler that does nothing, so that the write that raised the signal
// fails with its errno; unlike an ignored signal, a handled one is back at
// its default in the programs kvhost starts.
void TakeWithoutEnding(int signal) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void LetFileSizeLimitsFailWrites() { TakeWithoutEnding(SIGXFSZ); }

void LetBrokenPipesFailWrites() { TakeWithoutEnding(SIGPIPE); }

void EndAsBrokenPipe() {
  // Once: a second thread that meets the broken pipe waits here until the
  // first has ended the process.
  static std::mutex ending;
  ending.lock();
  kv::storage::AbandonSavesInProgress();
  RemoveFoldersOfTheRun();
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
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

HRESULT PublishUnlessStopped(const std::string& file, const std::function<HRESULT()>& publish) {
  std::lock_guard lock(g_publish_mutex);
  if (g_signal.load() != 0) return E_ABORT;
  const HRESULT hr = publish();
  if (SUCCEEDED(hr)) g_published = file;
  return hr;
}

void NoteOutputPublished(const std::string& file) {
  NoteFileWritten(file);
  std::lock_guard lock(g_publish_mutex);
  const bool first = g_published.empty();
  g_published = file;
  // A signal taken before this knew nothing of it: it is said here.
  if (first && g_signal.load() != 0) SayTooLate(g_signal.load(), file);
}

bool OutputPublished() { return !Published().empty(); }

void NoteFileWritten(const std::string& file) {
  std::lock_guard lock(g_written_mutex);
  if (std::find(g_written.begin(), g_written.end(), file) == g_written.end()) g_written.push_back(file);
}

std::vector<std::string> FilesWritten() {
  std::lock_guard lock(g_written_mutex);
  return g_written;
}

bool StopRequested() { return g_signal.load() != 0; }

const char* StopSignalName() { return g_signal.load() == SIGINT ? "SIGINT" : "SIGTERM"; }

}  // namespace kvhost
