// Writing the on-disk compound file format (through libgsf).
#pragma once

#include <cstdio>

#include "platform/storage/storage.h"
#include "platform/storage/storage_tree.h"

namespace kv::storage {

// Writes the tree as a compound file into an open, empty, seekable file.
// Streams not in memory are copied from `source`, a piece at a time.
HRESULT WriteCompoundFile(const Element& root, ByteSource& source, FILE* file);

}  // namespace kv::storage
