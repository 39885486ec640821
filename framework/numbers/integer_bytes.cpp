#include "framework/numbers/integer_bytes.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "stored integers are little-endian");

void CopyIntegerBytes(void* destination, uint32_t destination_size, bool destination_unsigned,
                      const void* source, uint32_t source_size, bool source_unsigned) {
  if (destination == nullptr || destination_size == 0) return;
  if (source == nullptr) source_size = 0;
  auto* out = static_cast<unsigned char*>(destination);
  const auto* in = static_cast<const unsigned char*>(source);
  if (destination_size <= source_size) {
    std::memcpy(out, in, destination_size);
    return;
  }
  if (source_size > 0) std::memcpy(out, in, source_size);
  const bool negative = source_size > 0 && (in[source_size - 1] & 0x80) != 0;
  const bool sign_extend = !destination_unsigned && !source_unsigned && negative;
  std::memset(out + source_size, sign_extend ? 0xFF : 0x00, destination_size - source_size);
}
