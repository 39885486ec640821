// The host's trash: files and folders that outlive the session that made
// them (finished reports, run folders, items) are handed to the host, which
// deletes them when it ends. The list is process-wide and may be written
// from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// Takes the path for later deletion; the file stays usable until then. A
// path handed twice is kept once. E_INVALIDARG for an empty path.
HRESULT KVCoMoveFileToTrash(IUnknown* environment, const YString& path);

namespace kv {
std::vector<std::string> TrashedFiles();
// Deletes every trashed file and folder (folders with their contents) and
// empties the list; answers how many could not be deleted.
size_t EmptyTrash();
}  // namespace kv
