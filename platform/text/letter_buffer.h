// A text copied into a caller's buffer of a fixed size, as the window
// library's calls copy one (a list's cell, a column's or tab's caption, a
// window's title, a dropped file's name): what does not fit is cut between
// two letters, never inside one, so the caller never gets a letter's first
// bytes without the rest.
#pragma once

#include <cstddef>
#include <string_view>

namespace kv::text {

// Copies the longest start of `text` that ends between letters and leaves
// room for the closing zero into `buffer` of `size` bytes, and the zero.
// Answers the bytes copied; 0 and nothing written for a null buffer or a
// size of 0.
size_t CopyToBuffer(std::string_view text, char* buffer, size_t size);

}  // namespace kv::text
