#pragma once
// Why a file the server was asked to send could not be offered although
// its receiver is online: what is wrong with the file itself, in words.
#include <string>

namespace TSIP {

// "it cannot be read: No such file or directory", "it is no regular file",
// "it is larger than ... bytes, the most one transfer offers"; for a file
// that looks sendable, that its transfer could not be started.
std::string WhyFileNotOffered(const std::string& path);

}  // namespace TSIP
