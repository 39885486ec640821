// Integers stored as little-endian bytes of any width, as typed values hold
// them.
#pragma once

#include <cstdint>

// Copies the integer at `source` into `destination`, changing its width:
// a narrower destination keeps the low bytes; a wider one is extended with
// the sign only when both sides are signed, else with zeros.
void CopyIntegerBytes(void* destination, uint32_t destination_size, bool destination_unsigned,
                      const void* source, uint32_t source_size, bool source_unsigned);
