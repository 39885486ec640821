#pragma once
// The folder "FileTmp" beside the host program, where received files grow
// under their transfer's guid, and the one way a received file is opened.
#include <cstdint>
#include <string>

#include "transport/files/tcp_stream.h"

namespace TSIP {

// Tests and hosts that keep transfers elsewhere name the folder here; an
// empty text returns to the folder beside the program.
void SetFileTmpFolder(const std::string& folder);
// The folder, created when missing.
std::string FileTmpFolder();

struct ReceiveFile {
  UniqueFd fd;          // read and write, positioned at its end
  int64_t length = 0;   // bytes it already held when opened
  std::string path;     // FileTmp/<guid>
};

// Opens (creating when missing) FileTmp/<guid> for appending. Refuses
// anything that is not a transfer guid, so no path from the network can name
// a file elsewhere, and never follows a link planted in the folder.
bool OpenReceiveFile(const std::string& guid, ReceiveFile* file);

}  // namespace TSIP
