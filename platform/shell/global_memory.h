// Clipboard and drag data in global memory blocks: a thin helper over the
// COM layer's global memory, which keeps every block's size so that
// readers of data from outside can check each size, count and offset
// against the block.
#pragma once

#include <cstddef>

#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"

namespace kvshell {
// Fills `medium` (TYMED_HGLOBAL, no owner) with a new block holding a copy
// of the bytes; ReleaseStgMedium frees it.
HRESULT AllocGlobalMedium(const void* data, size_t size, STGMEDIUM* medium);
}  // namespace kvshell
