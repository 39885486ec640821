// The class library's file, as the report item sessions write their files:
// opened by flags, written in bytes, closed by Close or the destructor. A
// file that cannot be opened or written raises CFileException; the item
// sessions catch it and fail with its HRESULT.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

class CFileException : public std::runtime_error {
 public:
  // os_error: the errno of the failed call.
  CFileException(YString file_name, int os_error, const char* what);

  const YString& GetFileName() const { return file_name_; }
  int GetOsError() const { return os_error_; }
  // The failure as an HRESULT of its system error (never a success).
  HRESULT GetHResult() const;

 private:
  YString file_name_;
  int os_error_;
};

class CFile {
 public:
  // Open flags, with the class library's values.
  static constexpr uint32_t modeRead = 0x0000;
  static constexpr uint32_t modeWrite = 0x0001;
  static constexpr uint32_t modeReadWrite = 0x0002;
  static constexpr uint32_t modeCreate = 0x1000;     // create, emptying a file that exists
  static constexpr uint32_t modeNoTruncate = 0x2000;  // with modeCreate: keep an existing file's bytes

  CFile() = default;
  // Opens or raises CFileException. A link in the last component of the
  // path is never followed (report files are written in a shared
  // temporary folder).
  CFile(const YString& path, uint32_t flags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  // Writes every byte or raises CFileException.
  void Write(const void* data, size_t size);
  // Reads up to size bytes; answers how many (0 at the end).
  size_t Read(void* data, size_t size);
  // Closes; a failing close raises CFileException. Closing a closed file
  // does nothing.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const YString& GetFilePath() const { return path_; }

 private:
  int fd_ = -1;
  YString path_;
};
