// A path split into its parts and put together again from any choice of
// them: UNC flag, server, drive or share, folder, base name, extension.
// Both "\" and "/" separate. The report modules use it to find the base
// name of a module whose strings they load.
//
//   C:\Program Files\App\Mod.dll  -> drive "C", folder "\Program Files\App",
//                                    base "Mod", extension ".dll"
//   \\server\share\dir\file.txt   -> UNC, server, share, folder "dir",
//                                    base "file", extension ".txt"
//   /usr/lib/korvel/Mod.so        -> folder "/usr/lib/korvel", base "Mod",
//                                    extension ".so"
//
// The last character of a path is never taken as the extension's dot or as
// a separator: "name." has the base name "name." and no extension.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

class TFilePath {
 public:
  // Part flags of GetPart; kWhole composes the whole path.
  static constexpr uint32_t kServer = 1;  // with the UNC prefix
  static constexpr uint32_t kDrive = 2;   // or share
  static constexpr uint32_t kFolder = 4;
  static constexpr uint32_t kBaseName = 8;
  static constexpr uint32_t kExtension = 16;
  static constexpr uint32_t kWhole = 31;

  TFilePath() = default;
  explicit TFilePath(const YString& path) { Split(path); }

  void Split(const YString& path);
  // The chosen parts in path order, with the separators between them.
  // Separators between the parts are those the path used ("\" for a UNC
  // path's server and share).
  YString GetPart(uint32_t flags) const;

  bool IsUnc() const { return unc_; }
  const YString& Server() const { return server_; }
  const YString& Drive() const { return drive_; }
  const YString& Folder() const { return folder_; }
  const YString& BaseName() const { return base_name_; }
  const YString& Extension() const { return extension_; }

 private:
  bool unc_ = false;
  YString server_;
  YString drive_;
  YString folder_;
  YString base_name_;
  YString extension_;
  // The separator that ended the folder ('\0' when the name stood alone),
  // and whether the name followed it straight at the start of the rest (a
  // file in the root: "/x.so", "C:\x.txt").
  char separator_ = '\0';
  bool rooted_name_ = false;
};
