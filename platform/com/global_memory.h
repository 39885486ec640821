// Global memory: blocks that know their size, handed over in clipboard and
// drag data (STGMEDIUM of TYMED_HGLOBAL). A handle is the block's address;
// every call checks it against the blocks alive, so a reader of data from
// outside can trust GlobalSize, and a handle freed twice or never made here
// is refused instead of freed.
#pragma once

#include <cstddef>

#include "platform/com/com.h"

using HGLOBAL = void*;

constexpr uint32_t GMEM_FIXED = 0x0000;
constexpr uint32_t GMEM_MOVEABLE = 0x0002;
constexpr uint32_t GMEM_ZEROINIT = 0x0040;

// A new block of `size` bytes (zeroed with GMEM_ZEROINIT); null when memory
// runs out. Blocks never move, so GMEM_MOVEABLE changes nothing.
HGLOBAL GlobalAlloc(uint32_t flags, size_t size);
// The block's size; 0 for a handle that is no live block.
size_t GlobalSize(HGLOBAL block);
// The block's bytes; null for a handle that is no live block. Locks are
// counted but never stop a free.
void* GlobalLock(HGLOBAL block);
// TRUE while the block stays locked after this unlock; FALSE when the last
// lock went (or there was none, or no such block).
BOOL GlobalUnlock(HGLOBAL block);
// Null when freed; the handle itself when it is no live block.
HGLOBAL GlobalFree(HGLOBAL block);
