// The canonical form of a text (Unicode's normalization form C, by ICU), so
// that letters typed in different ways compare alike: "é" typed as one
// character or as "e" and a combining acute, שׁ and its vowel typed in either
// order. Bytes that are no UTF-8 stay as they stand, and nothing joins
// across them.
#pragma once

#include <string>
#include <string_view>

namespace kv::text {

// The composed form (NFC): a base and its marks as one character wherever
// Unicode has one, the remaining marks in their canonical order.
std::string ComposedForm(std::string_view text);

// True when `text` is in the composed form already (ICU's quick check, no
// copy), as most texts are.
bool IsComposedForm(std::string_view text);

}  // namespace kv::text
