// What an export writes goes first into a private folder beside its file,
// then each file is moved into place without replacing one that exists
// (unless --force): a KML export writes its icons ("N.png", "pointN.png",
// "rayN.png") beside the KML under names of its own, which may be the
// user's files. A failed or refused export leaves nothing beside FILE.
#pragma once

#include <ostream>
#include <string>

#include "platform/com/com.h"

namespace kvhost {

class PrivateOutput {
 public:
  PrivateOutput() = default;
  PrivateOutput(const PrivateOutput&) = delete;
  PrivateOutput& operator=(const PrivateOutput&) = delete;
  ~PrivateOutput();  // removes the private folder with what is left in it

  // Makes the private folder beside `file` (".kvhost-NAME-XXXXXX").
  HRESULT Make(const std::string& file, const std::string& what, std::ostream& err);
  // Where the session writes `file`.
  const std::string& file() const { return private_file_; }
  // Moves every file the session wrote into the folder of `file`, the file
  // itself last. Without `force` none is moved when one of their names
  // exists there (said on `err`, naming it).
  HRESULT Publish(bool force, const std::string& what, std::ostream& err);

 private:
  std::string target_;
  std::string folder_;
  std::string private_file_;
};

// Whether an export through the host's plain file object (a KML export,
// which writes icons beside FILE) may run: without `force`, no file of the
// name of an icon the filter `progid` writes ("N.png" for Korvel.KmlExport,
// "pointN.png" and "rayN.png" for Korvel.KmlMapExport, any of them for a
// filter kvhost does not know) may be in FILE's folder. The exports that
// write one file and no icon (exchange XML, the XML dump, a job file, the
// host's own) look for none. Says why not on `err`.
bool MayWriteIconsBeside(const std::string& file, const std::string& progid, bool force, const std::string& what,
                         std::ostream& err);

}  // namespace kvhost
