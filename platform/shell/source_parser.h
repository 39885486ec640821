// What a dragged or pasted data object carries, as a list of sources with
// file paths (WinMisc's source parser). Read from the drop list (CF_HDROP)
// and, when it has none, from the shell's item id lists ("Shell IDList
// Array"), whose items name file-system paths. The data come from outside:
// every count, offset and size is checked against the delivered block;
// what does not fit is left out. Virtual files (a file group descriptor
// with "FileContents") have no path on this system and give no source.
#pragma once

#include <string>
#include <vector>

#include "platform/com/data_object.h"

struct TSourceDescriptor {
  std::string path;  // the full path
  std::string name;  // the file name (no folder)
};

class TSourceParser {
 public:
  // Reads the data object's sources, replacing those held. `folder` names
  // where virtual files would be put and `resolve_links` is the library's
  // flag; both are kept for the callers' shape. S_OK with at least one
  // source, S_FALSE with none; E_POINTER for no data object.
  HRESULT ParseDataObject(IDataObject* data, const std::string& folder, bool resolve_links);
  const std::vector<TSourceDescriptor>& GetSources() const { return sources_; }
  size_t GetCount() const { return sources_.size(); }

 private:
  std::vector<TSourceDescriptor> sources_;
};
