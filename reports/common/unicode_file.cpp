/*
 * Writes texts to a file as UTF-16LE on top of the base class's opening and raw writing. The
 * constructor puts the mark down before any text can follow, and WriteText then builds the bytes
 * of one text in memory and hands them over in a single write.
 */
#include "reports/common/unicode_file.h"

#include "framework/strings/wide_text.h"
#include "platform/com/memory.h"

CUnicodeFile::CUnicodeFile(const YString& path, uint32_t flags) : CFile(path, flags) {
  // Compares the whole flag word, so one extra flag such as modeNoTruncate already means no mark.
  if (flags == kCreateAndWrite) {
    static constexpr unsigned char kByteOrderMark[] = {0xFF, 0xFE};
    Write(kByteOrderMark, sizeof kByteOrderMark);
  }
}

void CUnicodeFile::WriteText(const YString& text) {
  LPOLESTR wide = ToCoTaskWideString(text);
  if (wide == nullptr) return;
  size_t units = 0;
  while (wide[units] != 0) ++units;
  // UTF-16LE whatever the machine's order: each unit low byte first.
  std::string bytes;
  bytes.resize(units * 2);
  for (size_t i = 0; i < units; ++i) {
    const auto unit = static_cast<uint16_t>(wide[i]);
    bytes[2 * i] = static_cast<char>(unit & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(unit >> 8);
  }
  // Released before the write, which can raise, so a failed write does not leak the copy.
  CoTaskMemFree(wide);
  Write(bytes.data(), bytes.size());
}
