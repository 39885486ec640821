// A file of UTF-16LE text. Opened with exactly create-and-write (0x1001) it
// starts with the byte-order mark FF FE; opened any other way nothing is
// written until the caller writes. WriteText converts the process's 8-bit
// text (UTF-8) to UTF-16LE code units, written without a terminating zero,
// separator or line end of their own.
#pragma once

#include "reports/common/file_object.h"

class CUnicodeFile : public CFile {
 public:
  static constexpr uint32_t kCreateAndWrite = modeCreate | modeWrite;

  // Raises CFileException when the file cannot be opened or the mark
  // cannot be written.
  CUnicodeFile(const YString& path, uint32_t flags);
  ~CUnicodeFile() override = default;

  // Raises CFileException when the write fails. A text that cannot be
  // converted (no memory for the copy) is skipped silently.
  void WriteText(const YString& text);
};
