// Replacing a file's contents so that readers and crashes see either the
// old file or the new one, never a part of either.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/com.h"

namespace kv::xml {

// Writes the bytes to a new temporary file in the target's folder, flushes
// it to disk and renames it over the target (a symbolic link is followed,
// so the link stays). An existing target keeps its permission bits; a
// target with no write permission at all is refused (E_ACCESSDENIED). On
// any failure the temporary file is removed and the target is untouched.
HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size);

}  // namespace kv::xml
