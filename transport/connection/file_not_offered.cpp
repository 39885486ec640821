/*
 * Looks at the file afresh after an offer has failed, testing existence, type, size and read
 * permission in turn, and words the first test that fails.
 */
#include "transport/connection/file_not_offered.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "transport/files/file_transfer.h"

namespace TSIP {

std::string WhyFileNotOffered(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "it is no regular file";
  // A file of exactly kMaxSize bytes passes.
  if (info.st_size > TSIPFileTransfer::kMaxSize)
    return "it holds " + std::to_string(info.st_size) + " bytes, more than the " +
           std::to_string(TSIPFileTransfer::kMaxSize) + " one transfer offers";
  // stat needs no read permission on the file itself, so an unreadable one gets this far.
  if (::access(path.c_str(), R_OK) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
  return "its transfer could not be started";
}

}  // namespace TSIP
