/*
 * The length is settled before anything is written; `text` must not overlap `buffer`, as memcpy
 * does not allow it.
 */
#include "platform/text/letter_buffer.h"

#include <cstring>

#include "platform/text/utf8_letters.h"

namespace kv::text {

size_t CopyToBuffer(std::string_view text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // A size of 1 leaves 0 bytes for letters: only the zero is written.
  const std::string_view copied = CutToBytes(text, size - 1);
  std::memcpy(buffer, copied.data(), copied.size());
  buffer[copied.size()] = '\0';
  return copied.size();
}

}  // namespace kv::text
