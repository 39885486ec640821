// The ftp address of a file the reference-data service names:
// "ftp://[user:password@]host:port/path/file". The user name and password
// are percent-encoded whole, the path and the file name segment by segment
// (a "%" already there stays as it is, so an encoded name is not encoded
// twice); a path without its leading "/" gets one. An address longer than
// 1024 characters, or a server address that is no plain host name or
// address, is refused rather than cut or passed on.
#pragma once

#include <string>

#include "platform/com/com.h"

struct TFoundFile;

inline constexpr size_t kMaxFtpAddress = 1024;
// The address would be longer than kMaxFtpAddress.
inline constexpr HRESULT kFtpAddressTooLong = HRESULT_FROM_WIN32(206);  // ERROR_FILENAME_EXCED_RANGE

// `with_user`: with the user name and password (only for the import; the
// address shown or logged never carries them). Failures leave COM error
// information.
HRESULT FormatFoundFileAddress(const TFoundFile& file, bool with_user, std::string* address);
