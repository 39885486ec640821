// Reading the on-disk compound file format: the header, the sector tables
// and the directory, checked whole, into a tree whose streams name where
// their bytes lie. Stream bytes themselves are read later, on demand.
#pragma once

#include "platform/storage/storage.h"
#include "platform/storage/storage_tree.h"

namespace kv::storage {

// Not a compound file at all: STG_E_FILEALREADYEXISTS (as the system
// answers for a file that exists but holds no storage); a damaged one:
// STG_E_DOCFILECORRUPT. Every chain is followed once at opening: chains
// that loop, run out of the file, fall short of their stream or share a
// sector with another refuse the file, so reading a stream later never
// reads more than the file holds.
HRESULT ReadCompoundFile(ByteSource& source, ElementPtr* root);

}  // namespace kv::storage
