/*
 * Tests for and makes the composed form of a text that may hold bytes that are no UTF-8. Past the
 * shortcut for ASCII, both functions split the text at each byte FindInvalidUtf8 reports and hand
 * ICU one well-formed run at a time. Without ICU's normalizer, both take the text as composed
 * already.
 */
#include "platform/text/letter_forms.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <cstdint>

#include "platform/text/utf8_letters.h"

namespace kv::text {

namespace {

// ICU's composing normalizer; null where its data cannot be had.
const icu::Normalizer2* Composing() {
  UErrorCode status = U_ZERO_ERROR;
  // The instance is shared and belongs to ICU: callers must not delete it.
  const icu::Normalizer2* composed = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? composed : nullptr;
}

// ASCII is in the composed form already, and most names are ASCII.
bool AllAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool IsComposedForm(std::string_view text) {
  if (AllAscii(text)) return true;
  const icu::Normalizer2* composed = Composing();
  if (composed == nullptr) return true;
  for (size_t start = 0; start < text.size();) {
    const size_t bad = FindInvalidUtf8(text.substr(start));
    const size_t end = bad == std::string_view::npos ? text.size() : start + bad;
    const std::string_view run = text.substr(start, end - start);
    UErrorCode status = U_ZERO_ERROR;
    // The size is tested before the cast to 32 bits. False also covers a run too long or a failure
    // in ICU; ComposedForm keeps such a run as it stands.
    if (run.size() > static_cast<size_t>(INT32_MAX) ||
        !composed->isNormalizedUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())), status) ||
        U_FAILURE(status))
      return false;
    // Steps over the bad byte: with one at offset 1 of 3, the next run starts at 2. After the last
    // run this is size + 1, which ends the loop.
    start = end + 1;
  }
  return true;
}

std::string ComposedForm(std::string_view text) {
  if (AllAscii(text)) return std::string(text);
  const icu::Normalizer2* composed = Composing();
  if (composed == nullptr) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // Each run of UTF-8 in its composed form, the bytes between the runs as
  // they are.
  std::string out;
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  for (size_t start = 0; start < text.size();) {
    const size_t bad = FindInvalidUtf8(text.substr(start));
    const size_t end = bad == std::string_view::npos ? text.size() : start + bad;
    const std::string_view run = text.substr(start, end - start);
    const size_t before = out.size();
    // ICU does nothing when handed a failed status, so one run's failure must not reach the next.
    status = U_ZERO_ERROR;
    if (run.size() <= static_cast<size_t>(INT32_MAX))
      composed->normalizeUTF8(0, icu::StringPiece(run.data(), static_cast<int32_t>(run.size())), sink, nullptr,
                              status);
    if (run.size() > static_cast<size_t>(INT32_MAX) || U_FAILURE(status)) {
      // Drops whatever the sink took before the failure, else part of the run would stand twice.
      out.resize(before);
      out.append(run);
    }
    if (end < text.size()) out.push_back(text[end]);
    start = end + 1;
  }
  return out;
}

}  // namespace kv::text
