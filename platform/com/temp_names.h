// Temporary files and folders beside a target carry the target's name, so
// that one left behind shows whose it is. A file name takes at most 255
// bytes, and a target's own name may take them all: the name a temporary
// carries is clipped so that the temporary's whole name is one the system
// takes, whatever the target is called.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/utf8_letters.h"

namespace kv {

// The longest file name (NAME_MAX of the file systems this runs on).
inline constexpr size_t kMaxFileNameBytes = 255;

// `name`, or as much of it as leaves room for `added` more bytes within a
// file name; cut before a character, never inside one (UTF-8).
inline std::string NameForTemporary(std::string_view name, size_t added) {
  if (added >= kMaxFileNameBytes) return {};
  const size_t room = kMaxFileNameBytes - added;
  return std::string(kv::text::CutToBytes(name, room));
}

}  // namespace kv
