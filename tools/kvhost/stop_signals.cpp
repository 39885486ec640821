#include "tools/kvhost/stop_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <list>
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
// When the signal came, on the clock the grace is measured by (steady).
std::atomic<int64_t> g_signal_ns{0};

// Publishing the run's output and taking a signal exclude each other.
std::mutex g_publish_mutex;
std::string g_published;  // the run's output, once it is in place

// Both lists take a new entry without allocating under their lock (the
// entry is made before, and spliced in), so that a run that ends because
// memory ran out finds them free.
std::mutex g_written_mutex;
std::list<std::string> g_written;  // every output file, in order
std::list<std::string> g_written_lines;  // each "kvhost: FILE was written all the same"

std::mutex g_folder_mutex;
std::set<std::string> g_folders_to_remove;

std::mutex g_group_mutex;
std::set<pid_t> g_groups_to_end;

// The signal that ends a thread's interruptible wait at a stop. Its handler
// does nothing and is taken without SA_RESTART, so the wait fails with
// EINTR; every thread keeps it blocked but while it waits interruptibly, so
// it interrupts nothing else (one that comes late waits, and is taken
// harmlessly when the next wait begins, before that wait's check).
constexpr int kWakeSignal = SIGURG;
// A thread that checked for a stop just before the signal came, and then
// began to wait, missed the wake: it is woken again this often until it has
// left its wait or the grace is over.
constexpr long kWakeAgainNs = 20L * 1000 * 1000;

std::mutex g_waiter_mutex;
bool g_has_waiter = false;
pthread_t g_waiter;

void WakeTheWaiter() {
  std::lock_guard lock(g_waiter_mutex);
  if (g_has_waiter) pthread_kill(g_waiter, kWakeSignal);
}

bool SomeoneWaits() {
  std::lock_guard lock(g_waiter_mutex);
  return g_has_waiter;
}

sigset_t WakeSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kWakeSignal);
  return set;
}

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

// The grace is over: the saves still under way are given up, and those
// whose words say what they leave where (the chat history in its journal,
// the job's file as it was) are named before the process ends.
void SayTheSavesCutShort() {
  for (const std::string& words : kv::storage::EndSavesAtStop()) Say("kvhost: warning: " + Shown(words) + "\n");
}

void SayTooLate(int signal, const std::string& published) {
  Say(std::string("kvhost: ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + " came after " + Shown(published) +
      " was written: it is kept\n");
}

std::string Published() {
  std::lock_guard lock(g_publish_mutex);
  return g_published;
}

// Removes `name` in the folder `at` with everything below it, allocating
// nothing: memory may have run out. A folder's entries are read into a
// buffer on the stack, removed, and read again until none is left.
void RemoveTreeWithoutAllocating(int at, const char* name, int depth) {
  if (::unlinkat(at, name, 0) == 0 || errno != EISDIR) return;
  const int folder = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    constexpr int kDeepest = 32;
    alignas(dirent64) char entries[2048];
    for (bool removed = depth < kDeepest; removed;) {
      removed = false;
      ::lseek(folder, 0, SEEK_SET);
      for (ssize_t read; (read = ::getdents64(folder, entries, sizeof entries)) > 0;) {
        for (ssize_t offset = 0; offset < read;) {
          const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
          offset += entry->d_reclen;
          if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
          RemoveTreeWithoutAllocating(folder, entry->d_name, depth + 1);
          removed = true;
        }
      }
    }
    ::close(folder);
  }
  ::unlinkat(at, name, AT_REMOVEDIR);
}

// Takes `mutex` within about a second; false when it stays held (by the
// thread whose allocation failed, as like as not).
bool LockWithinASecond(std::mutex& mutex) {
  for (int tries = 0; !mutex.try_lock(); ++tries) {
    if (tries == 100) return false;
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return true;
}

// Sends `signal` to every process group the run started and still waits
// for. Nothing here allocates.
void SignalGroupsOfTheRun(int signal) {
  if (!LockWithinASecond(g_group_mutex)) return;
  for (const pid_t group : g_groups_to_end) ::kill(-group, signal);
  g_group_mutex.unlock();
}

void RemoveFoldersOfTheRun() {
  std::lock_guard lock(g_folder_mutex);
  std::error_code ec;
  for (const std::string& folder : g_folders_to_remove) std::filesystem::remove_all(folder, ec);
}

// The grace, whole: a stop and a continue (Ctrl-Z, fg) end a wait for a
// signal early with EINTR; a second stop signal ends it at once. A thread
// that waits interruptibly is woken meanwhile.
void WaitOutTheGrace(const sigset_t& set) {
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += kGraceSeconds;
  for (;;) {
    WakeTheWaiter();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1000000000L;
      --left.tv_sec;
    }
    if (left.tv_sec < 0) return;
    const bool wakes_again = SomeoneWaits() && (left.tv_sec > 0 || left.tv_nsec > kWakeAgainNs);
    timespec step = wakes_again ? timespec{0, kWakeAgainNs} : left;
    if (sigtimedwait(&set, nullptr, &step) >= 0) return;
    if (errno != EINTR && !(errno == EAGAIN && wakes_again)) return;
  }
}

void WaitForSignals(sigset_t set) {
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  std::string published;
  {
    std::lock_guard lock(g_publish_mutex);
    g_signal_ns.store(std::chrono::steady_clock::now().time_since_epoch().count());
    g_signal.store(signal);
    published = g_published;
  }
  // A program the run waits for ends with it, whatever it shows.
  SignalGroupsOfTheRun(SIGTERM);
  if (!published.empty()) {
    // Too late to stop: the run ends as it would have, in a moment.
    SayTooLate(signal, published);
    WaitOutTheGrace(set);
    SignalGroupsOfTheRun(SIGKILL);
    RemoveFoldersOfTheRun();
    SayTheSavesCutShort();
    std::_Exit(0);
  }
  // Nothing half written may stay beside the files, and nothing more may
  // be published.
  kv::storage::AbandonSavesInProgress();
  WaitOutTheGrace(set);
  SignalGroupsOfTheRun(SIGKILL);
  RemoveFoldersOfTheRun();
  SayTheSavesCutShort();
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
  SignalGroupsOfTheRun(SIGTERM);
  RemoveFoldersOfTheRun();
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

void EndForWantOfMemory(std::string_view words) {
  // Once: a second thread whose allocation fails meanwhile waits here
  // until the first has ended the process.
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set())
    for (;;) ::pause();
  auto say = [](std::string_view text) {
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
  };
  // On a terminal the progress line goes first.
  if (::isatty(STDERR_FILENO)) say("\r\x1b[K");
  say(words);
  // Nothing below allocates; should anything throw all the same, the
  // process still ends here with 2.
  try {
    kv::storage::AbandonSavesInProgressWithin(std::chrono::seconds(1));
  } catch (...) {
  }
  SignalGroupsOfTheRun(SIGTERM);
  if (LockWithinASecond(g_folder_mutex)) {
    for (const std::string& folder : g_folders_to_remove) RemoveTreeWithoutAllocating(AT_FDCWD, folder.c_str(), 0);
    g_folders_to_remove.clear();
    g_folder_mutex.unlock();
  }
  if (LockWithinASecond(g_written_mutex)) {
    for (const std::string& line : g_written_lines) say(line);
    g_written_mutex.unlock();
  }
  std::_Exit(kExitNoMemory);
}

void WatchStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction wake {};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the interrupted wait fails with EINTR
  sigaction(kWakeSignal, &wake, nullptr);
  const sigset_t wake_set = WakeSignalSet();
  pthread_sigmask(SIG_BLOCK, &wake_set, nullptr);
  std::thread(WaitForSignals, set).detach();
}

InterruptibleByStop::InterruptibleByStop() {
  {
    std::lock_guard lock(g_waiter_mutex);
    g_waiter = pthread_self();
    g_has_waiter = true;
  }
  const sigset_t wake_set = WakeSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &wake_set, nullptr);
}

InterruptibleByStop::~InterruptibleByStop() {
  // Blocked first: a wake sent from now on waits for the next wait.
  const sigset_t wake_set = WakeSignalSet();
  pthread_sigmask(SIG_BLOCK, &wake_set, nullptr);
  std::lock_guard lock(g_waiter_mutex);
  g_has_waiter = false;
}

void RemoveFolderOnStop(const std::string& folder) {
  std::set<std::string> entry{folder};
  std::lock_guard lock(g_folder_mutex);
  g_folders_to_remove.merge(entry);
}

void ForgetFolderOnStop(const std::string& folder) {
  std::lock_guard lock(g_folder_mutex);
  g_folders_to_remove.erase(folder);
}

void EndGroupOnStop(pid_t group) {
  std::set<pid_t> entry{group};
  {
    std::lock_guard lock(g_group_mutex);
    g_groups_to_end.merge(entry);
  }
  // A stop that came before the group was known ended none of it.
  if (StopRequested()) ::kill(-group, SIGTERM);
}

void ForgetGroupOnStop(pid_t group) {
  std::lock_guard lock(g_group_mutex);
  g_groups_to_end.erase(group);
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
  std::list<std::string> entry{file};
  std::list<std::string> line{"kvhost: " + Shown(file) + " was written all the same\n"};
  std::lock_guard lock(g_written_mutex);
  if (std::find(g_written.begin(), g_written.end(), file) != g_written.end()) return;
  g_written.splice(g_written.end(), entry);
  g_written_lines.splice(g_written_lines.end(), line);
}

std::vector<std::string> FilesWritten() {
  std::lock_guard lock(g_written_mutex);
  return {g_written.begin(), g_written.end()};
}

bool StopRequested() { return g_signal.load() != 0; }

const char* StopSignalName() { return g_signal.load() == SIGINT ? "SIGINT" : "SIGTERM"; }

int StopGraceLeftMs() {
  const std::chrono::milliseconds grace = std::chrono::seconds(kGraceSeconds);
  if (g_signal.load() == 0) return static_cast<int>(grace.count());
  const std::chrono::steady_clock::time_point came{std::chrono::steady_clock::duration(g_signal_ns.load())};
  const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - came);
  return passed >= grace ? 0 : static_cast<int>((grace - passed).count());
}

}  // namespace kvhost
