// A read-only root storage over a copy of a compound file image held in
// memory; nothing on disk is involved. For checking images that come from
// elsewhere (the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/storage/storage.h"

namespace kv::storage {

HRESULT OpenReadOnlyStorageOnImage(const uint8_t* data, size_t size, IStorage** out);

}  // namespace kv::storage
