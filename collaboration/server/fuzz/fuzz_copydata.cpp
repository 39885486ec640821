// Any bytes as the data of a WM_COPYDATA send-files request: the reader
// must stay within cbData and answer a request or a refusal, never crash;
// an accepted request, built again, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "collaboration/server/copydata_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The window gets its own copy of exactly cbData bytes: so does the reader.
  void* copy = size > 0 ? std::malloc(size) : nullptr;
  if (size > 0) std::memcpy(copy, data, size);
  const auto request = ParseSendFilesRequest(copy, size);
  if (request) {
    const std::u16string again = BuildSendFilesRequest(request->job, request->paths);
    const auto reread = ParseSendFilesRequest(again.data(), again.size() * sizeof(char16_t));
    if (!reread || reread->job != request->job || reread->paths != request->paths) std::abort();
  }
  std::free(copy);
  return 0;
}
