// What a file is, told by its first bytes: kvhost looks at a file that did
// not load or import to say why, because a result code alone does not tell
// a missing file from one of another kind.
#pragma once

#include <string>

namespace kvhost {

enum class FileKind { kMissing, kFolder, kCompoundFile, kExchangeFile, kOther };
FileKind SniffFile(const std::string& path);

// The attributes of an exchange file's root element that decide how it is
// imported: a whole file ("Updated") or a change file, and the source id
// that binds a change file's elements.
struct ExchangeRoot {
  bool found = false;
  bool whole_file = false;  // status 'Updated'
  bool has_source_id = false;
};
ExchangeRoot SniffExchangeRoot(const std::string& path);

}  // namespace kvhost
