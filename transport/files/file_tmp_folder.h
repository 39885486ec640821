#pragma once
// The folder "FileTmp" beside the host program, where received files grow
// under their transfer's guid.
#include <string>

#include "transport/files/tcp_stream.h"

namespace TSIP {

// Tests and hosts that keep transfers elsewhere name the folder here; an
// empty text returns to the folder beside the program.
void SetFileTmpFolder(const std::string& folder);
// The folder, created when missing.
std::string FileTmpFolder();

// Opens the folder (creating it when missing) without following a link,
// for files to be opened in it. A link, or a folder of another user, is
// refused with one line saying so in `why`: files received through it
// would land where someone else decides. A folder of ours that others may
// reach is made private.
bool OpenFileTmpFolder(UniqueFd* folder, std::string* path, std::string* why);

}  // namespace TSIP
