// Taking file paths apart and putting them together. Either slash separates
// when a path is read; the paths built here use "/".
#pragma once

#include "platform/framework/ystring.h"

// Up to and including the last separator; the whole path when it ends with
// one; empty when it has none.
YString GetDirectoryPart(const YString& path);
// After the last separator; empty when the path ends with one; the whole
// path when it has none.
YString GetFileNamePart(const YString& path);
// The file name cut before its last "."; the whole name without a ".".
YString GetFileTitlePart(const YString& path);
// The file name from its last "." on, the dot included; empty without one.
YString GetFileExtPart(const YString& path);
// "/" appended unless the path is empty or already ends with a separator.
YString AddTrailingSeparator(const YString& path);
// A path starting with ".\" or "./" is taken inside the user folder.
YString ExpandUserPath(const YString& path);
// Every non-empty folder name followed by "@", then the file name; a path
// without a folder part unchanged.
YString FlattenPath(const YString& path);

// Whether the character separates folders in a path that is read.
constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
