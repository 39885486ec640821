// Any bytes as the options file the next descriptor starts from, and as
// the options text a page hands back (which must parse before it replaces
// the file): neither may crash, and a descriptor is always made.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/com/memory.h"
#include "sidemodules/netimport/client_descriptor.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/kv-fuzz-netimport-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string options = Folder() + "/netimportoptions.xml";
  {
    std::ofstream file(options, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  std::string descriptor;
  if (FAILED(netimport::BuildDescriptor(options, &descriptor)) || descriptor.empty()) std::abort();
  // The page's text: saved only when it parses; then the descriptor grows
  // from it.
  const std::string saved = Folder() + "/saved.xml";
  unlink(saved.c_str());
  if (SUCCEEDED(netimport::SaveOptionsText(bytes, saved))) {
    if (FAILED(netimport::BuildDescriptor(saved, &descriptor))) std::abort();
  }
  return 0;
}
