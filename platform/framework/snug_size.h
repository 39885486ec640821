// The size to ask the allocator for when a block may as well be a little
// larger than needed: glibc hands out chunks of a multiple of 16 bytes, 8
// of which are its own, so asking for 16k - 8 bytes wastes nothing. Used by
// the small per-object buffers of which a large job holds very many.
#pragma once

#include <cstddef>

inline size_t SnugAllocationSize(size_t bytes) { return ((bytes + 8 + 15) & ~size_t{15}) - 8; }
