// Opening the browser engine library (web_engine.h), found beside this
// library, once, when the display is first opened.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstddef>
#include <string>

#include "platform/webview/web_engine.h"

namespace kvweb {
namespace {

constexpr char kEngineFile[] = "libkvwebkit.so";

// What the engine takes of the address space before it shows a page:
// WebKit's and GTK's libraries, its allocator's reservations as it loads,
// and the regions its JavaScript engine reserves as it starts (mostly
// never used). Where that much is not free, WebKit ends the process: an
// illegal instruction in its allocator as the library loads, or an abort as
// the first view starts its JavaScript engine. Measured with WebKitGTK 2.50:
// in a program of 90 MiB, a page was shown under a limit of 5,875 MiB and
// not under 5,750 (loading alone needed 430 MiB in a program of 2 MiB). So
// the engine is loaded only where 6 GiB are free.
constexpr size_t kEngineAddressSpace = size_t{6} << 30;

std::string EnginePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LoadWebEngine), &info) == 0 || info.dli_fname == nullptr)
    return kEngineFile;
  const std::string self = info.dli_fname;
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? kEngineFile : self.substr(0, slash + 1) + kEngineFile;
}

// Whether `bytes` of address space are free now: reserved (no memory is
// taken) and given back at once.
bool AddressSpaceHasRoom(size_t bytes) {
  void* probe = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  ::munmap(probe, bytes);
  return true;
}

std::string LimitWords() {
  rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) != 0 || as.rlim_cur == RLIM_INFINITY) return {};
  return " within the " + std::to_string(as.rlim_cur >> 20) + " MiB of address space the process may take (ulimit -v)";
}

}  // namespace

IWebEngine* LoadWebEngine(std::string* why) {
  static IWebEngine* engine = nullptr;
  if (engine != nullptr) return engine;
  if (!AddressSpaceHasRoom(kEngineAddressSpace)) {
    *why = "there is not enough memory to load the browser" + LimitWords() + ": it takes about " +
           std::to_string(kEngineAddressSpace >> 20) + " MiB of address space";
    return nullptr;
  }
  const std::string path = EnginePath();
  dlerror();
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    const char* error = dlerror();
    *why = "the browser cannot be loaded: " + std::string(error != nullptr ? error : path);
    return nullptr;
  }
  const auto entry = reinterpret_cast<WebEngineEntry>(::dlsym(library, kWebEngineEntry));
  if (entry == nullptr || (engine = entry()) == nullptr) {
    *why = "the browser cannot be loaded: " + path + " has no engine";
    return nullptr;
  }
  return engine;
}

}  // namespace kvweb
