// Reading and writing the on-disk compound file format (through libgsf).
#pragma once

#include <cstdio>

#include "platform/storage/storage.h"
#include "platform/storage/storage_tree.h"

namespace kv::storage {

// Reads a whole compound file image into a tree. Not a compound file at
// all: STG_E_FILEALREADYEXISTS (as the system answers for a file that
// exists but holds no storage); a damaged one: STG_E_DOCFILECORRUPT.
// Bounded: the streams read never add up to more than the image holds, so
// chains that loop or share sectors cannot make it run away.
HRESULT ReadCompoundFile(const uint8_t* data, size_t size, ElementPtr* root);

// Writes the tree as a compound file into an open, empty, seekable file.
HRESULT WriteCompoundFile(const Element& root, FILE* file);

// A read-only root storage over a file image held in memory; nothing on
// disk is involved. For checking images that come from elsewhere.
HRESULT OpenReadOnlyStorageOnImage(const uint8_t* data, size_t size, IStorage** out);

}  // namespace kv::storage
