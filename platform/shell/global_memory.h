// Memory blocks of clipboard and drag data. A block made here knows its
// size for as long as it lives, so that readers of data from outside can
// check every size, count and offset against the block. The medium's
// pUnkForRelease owns the block: ReleaseStgMedium frees it.
#pragma once

#include <cstddef>

#include "platform/com/data_object.h"

namespace kvshell {
// Fills `medium` (TYMED_HGLOBAL) with a new block holding a copy of the
// bytes.
HRESULT AllocGlobalMedium(const void* data, size_t size, STGMEDIUM* medium);
}  // namespace kvshell

// The block's size in bytes; 0 for a block not made by AllocGlobalMedium
// (or already freed), which readers take as unreadable.
size_t GlobalSize(HGLOBAL block);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
