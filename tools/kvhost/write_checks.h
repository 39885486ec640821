// What kvhost looks at before a command writes a file, so that a name it
// cannot write is refused before any work, in words that say what the name
// is: a file that exists (replaced only with --force, and then only when
// the user may write it and its folder), a folder, a symbolic link that
// points nowhere, a FIFO, a device or a socket (or a link to one), a name
// too long for the system or a loop of symbolic links (the system's words),
// a folder that is missing or not writable: "kvhost: x.kvp: cannot save the
// job: the folder locked is not writable (0x80030005)". A name that is a
// link to a file is written at that file, as every save writes it
// (platform/xml/file_replace.h), so its permissions and folder count.
#pragma once

#include <ostream>
#include <string>

namespace kvhost {

// Whether `path` may be written as a new file, or with `force` over the file
// there; says why not on `err` ("the file exists; give --force to replace
// it").
bool MayWrite(const std::string& path, const std::string& what, bool force, std::ostream& err);

// The same for a report's --out, which never replaces a file.
bool MayWriteReport(const std::string& path, const std::string& what, std::ostream& err);

// Whether the job file at `path`, which a command saves into when it has
// changed it, may be written: the user may write it and its folder (the
// save writes a new file beside it and gives it the name). A path that
// leads to no file passes, for the load to say why; one that leads to what
// is no regular file is refused here, before anything opens it.
bool MayWriteInPlace(const std::string& path, const std::string& what, std::ostream& err);

// Why `path` cannot be written as a new file, in the words MayWrite uses
// without --force, `exists` for a file that is there; empty when it can.
std::string NewFileTrouble(const std::string& path, const std::string& exists);

// Whether a file kvhost reads and writes back for itself (the options
// store --options names) may be used at `path`: its folder is there, never
// made, and the name leads to a file, a folder (said by whoever reads it)
// or nothing.
bool MayKeepFileAt(const std::string& path, const std::string& what, std::ostream& err);

// Why no file can be found at `path` where its name alone tells: a name too
// long or a loop of symbolic links (the system's words), a symbolic link
// that points nowhere, a folder on the way that does not exist. Empty for
// a name that is there, or simply missing from a folder that is.
std::string PathTrouble(const std::string& path);

}  // namespace kvhost
