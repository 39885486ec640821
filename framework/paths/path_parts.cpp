#include "framework/paths/path_parts.h"

#include "framework/paths/str_rchr.h"
#include "framework/tokens/str_token_list.h"
#include "platform/objcore/app_folders.h"

namespace {

// The position of the later of the last "\" and the last "/"; npos when
// neither occurs.
size_t LastSeparator(const YString& path) {
  const char* back = StrRChr(path.c_str(), '\\');
  const char* slash = StrRChr(path.c_str(), '/');
  const char* last = back > slash ? back : slash;
  return last == nullptr ? YString::npos : static_cast<size_t>(last - path.c_str());
}

}  // namespace

YString GetDirectoryPart(const YString& path) {
  const size_t cut = LastSeparator(path);
  return cut == YString::npos ? YString() : path.substr(0, cut + 1);
}

YString GetFileNamePart(const YString& path) {
  const size_t cut = LastSeparator(path);
  return cut == YString::npos ? path : path.substr(cut + 1);
}

YString GetFileTitlePart(const YString& path) {
  const YString name = GetFileNamePart(path);
  const char* dot = StrRChr(name.c_str(), '.');
  return dot == nullptr ? name : name.substr(0, static_cast<size_t>(dot - name.c_str()));
}

YString GetFileExtPart(const YString& path) {
  const YString name = GetFileNamePart(path);
  const char* dot = StrRChr(name.c_str(), '.');
  return dot == nullptr ? YString() : YString(dot);
}

YString AddTrailingSeparator(const YString& path) {
  if (path.empty() || IsPathSeparator(path.back())) return path;
  return path + "/";
}

YString ExpandUserPath(const YString& path) {
  if (path.size() < 2 || path[0] != '.' || !IsPathSeparator(path[1])) return path;
  return GetUserDir() + path.substr(2);
}

YString FlattenPath(const YString& path) {
  if (GetDirectoryPart(path).empty()) return path;
  const CPathTokenList folders(GetDirectoryPart(path));
  YString flat;
  for (size_t i = 0; i < folders.GetCount(); ++i) flat += folders.GetAt(i) + "@";
  return flat + GetFileNamePart(path);
}
