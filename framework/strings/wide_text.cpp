/*
 * Both overloads reduce their text to a string_view and share one helper, which converts to UTF-16
 * and copies into task memory.
 */
#include "framework/strings/wide_text.h"

#include <cstring>
#include <string_view>

#include "platform/com/memory.h"

namespace {
LPOLESTR CopyToTaskMemory(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  // One unit more than the text for the terminator: "abc" asks for four.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (out == nullptr) return nullptr;
  std::memcpy(out, wide.data(), wide.size() * sizeof(OLECHAR));
  out[wide.size()] = 0;
  return out;
}
}  // namespace

// A string_view must not be built from a null pointer, so null becomes the empty view.
LPOLESTR ToCoTaskWideString(const char* text) { return CopyToTaskMemory(text ? std::string_view(text) : std::string_view()); }

LPOLESTR ToCoTaskWideString(const YString& text) { return CopyToTaskMemory(text); }
