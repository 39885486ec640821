#include "tools/kvhost/memory_refusal.h"

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "platform/xml/xml_memory.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

// The words, made when the command is named: once memory ran out, nothing
// may be allocated to say them.
char g_words[512] = "kvhost: not enough memory to go on: kvhost was ended (0x8007000E)\n";
std::terminate_handler g_runtime_handler = nullptr;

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
      EndForWantOfMemory(g_words);
    } catch (const std::system_error& error) {
      if (error.code() == std::errc::resource_unavailable_try_again) EndForWantOfMemory(g_words);
    } catch (...) {
    }
  }
  if (g_runtime_handler != nullptr) g_runtime_handler();
  std::abort();
}

// An allocation of libxml2 or libxslt that fails: their code cannot be
// trusted to go on after one (a stylesheet's XPath follows a null pointer).
[[noreturn]] void OnXmlMemoryRanOut() { EndForWantOfMemory(g_words); }

}  // namespace

void RefuseWhenMemoryRunsOut() {
  // Until a command is named: memory may run out before (a thread that
  // cannot be made, a module that cannot be loaded).
  std::snprintf(g_words, sizeof g_words, "kvhost: not enough memory to go on%s: kvhost was ended (0x8007000E)\n",
                MemoryLimitWords().c_str());
  g_runtime_handler = std::set_terminate(OnTerminate);
  kv::xml::EndWhenXmlMemoryRunsOut(&OnXmlMemoryRanOut);
}

std::string MemoryLimitWords() {
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return {};
  return " within the " + std::to_string(as.rlim_cur >> 20) + " MiB of address space kvhost may take (ulimit -v)";
}

void NameCommandForMemoryRefusal(const std::string& command) {
  std::snprintf(g_words, sizeof g_words,
                "kvhost: %s: not enough memory to finish the command%s: it was ended, and what it was writing "
                "was not kept (0x8007000E)\n",
                command.c_str(), MemoryLimitWords().c_str());
}

}  // namespace kvhost
