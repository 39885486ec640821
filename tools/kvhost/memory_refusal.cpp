#include "tools/kvhost/memory_refusal.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "platform/storage/glib_memory.h"
#include "platform/xml/xml_memory.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// The command named, kept where saying it needs no allocation.
char g_command[256] = "";
std::terminate_handler g_runtime_handler = nullptr;

// Says which command ran out of memory, and the limit in force as it did
// (a limit may be lowered while the command runs, `prlimit --pid`), and
// ends the run. Nothing here allocates: the words are made on the stack.
[[noreturn]] void EndRunForWantOfMemory() {
  char limit[160] = "";
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    std::snprintf(limit, sizeof limit, " within the %llu MiB of address space kvhost may take (ulimit -v)",
                  static_cast<unsigned long long>(as.rlim_cur >> 20));
  char words[512];
  if (g_command[0] == '\0')
    std::snprintf(words, sizeof words, "kvhost: not enough memory to go on%s: kvhost was ended (0x8007000E)\n", limit);
  else
    std::snprintf(words, sizeof words,
                  "kvhost: %s: not enough memory to finish the command%s: it was ended, and what it was writing was "
                  "not kept (0x8007000E)\n",
                  g_command, limit);
  EndForWantOfMemory(words);
}

// A throw nothing caught, or one out of a function that may not throw,
// ends here. Only memory that ran out is kvhost's to end: a failed
// allocation, or a thread that could not be started (its stack is memory
// too, and under a limit on the address space it is what runs out first);
// anything else goes on to the runtime's own handler, which names it and
// aborts.
[[noreturn]] void OnTerminate() {
  if (std::current_exception() != nullptr) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      EndRunForWantOfMemory();
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::resource_unavailable_try_again) EndRunForWantOfMemory();
    } catch (...) {
    }
  }
  if (g_runtime_handler != nullptr) g_runtime_handler();
  std::abort();
}

// An allocation of libxml2 or libxslt that fails: their code cannot be
// trusted to go on after one (a stylesheet's XPath follows a null pointer).
[[noreturn]] void OnXmlMemoryRanOut() { EndRunForWantOfMemory(); }

// An allocation of GLib that fails, taken before GLib's own words, whose
// writing may wait forever on a lock the failed allocation holds.
[[noreturn]] void OnGLibMemoryRanOut() { EndRunForWantOfMemory(); }

// GLib ends the process itself when one of its allocations fails, with no
// caller to take it: GSlice aborts (SIGABRT), g_malloc's error stops at a
// breakpoint (SIGTRAP); libgsf writes a job through it. Nothing of kvhost
// runs between the failed allocation and the signal, so the signal is
// taken: where it comes while a limit leaves the address space all but
// full, memory ran out, and the run ends in words as above. Any other such
// signal ends the process as it would have.
constexpr size_t kHeadroom = size_t{64} << 20;

bool AddressSpaceAllButFull() {
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return false;
  void* probe = ::mmap(nullptr, kHeadroom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return true;
  ::munmap(probe, kHeadroom);
  return false;
}

void OnEndingSignal(int signal) {
  if (AddressSpaceAllButFull()) EndRunForWantOfMemory();
  // Back at its default, the signal ends the process once this returns.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void TakeEndingSignal(int signal) {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void RefuseWhenMemoryRunsOut() {
  g_runtime_handler = std::set_terminate(OnTerminate);
  kv::xml::EndWhenXmlMemoryRunsOut(&OnXmlMemoryRanOut);
  kv::storage::EndWhenGLibMemoryRunsOut(&OnGLibMemoryRanOut);
  TakeEndingSignal(SIGABRT);
  TakeEndingSignal(SIGTRAP);
}

std::string MemoryLimitWords() {
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return {};
  return " within the " + std::to_string(as.rlim_cur >> 20) + " MiB of address space kvhost may take (ulimit -v)";
}

void NameCommandForMemoryRefusal(const std::string& command) {
  std::snprintf(g_command, sizeof g_command, "%s", command.c_str());
}

std::string NamedCommandForMemoryRefusal() { return g_command; }

}  // namespace kvhost
