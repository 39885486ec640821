#include "reports/common/file_path.h"

namespace {

// UTF-8 (the process's 8-bit text) never uses these bytes inside a
// character, so a byte scan cannot take part of a character for one.
constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t FindSeparator(const YString& text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (IsSeparator(text[i])) return i;
  return YString::npos;
}

}  // namespace

void TFilePath::Split(const YString& path) {
  *this = TFilePath();
  size_t start = 0;
  while (start < 2 && start < path.size() && path[start] == '\\') ++start;
  YString rest;
  if (start > 0) {
    unc_ = true;
    const size_t server_end = FindSeparator(path, start);
    server_ = path.substr(start, server_end == YString::npos ? YString::npos : server_end - start);
    if (server_end != YString::npos) {
      const size_t share_end = FindSeparator(path, server_end + 1);
      drive_ = path.substr(server_end + 1, share_end == YString::npos ? YString::npos : share_end - server_end - 1);
      if (share_end != YString::npos) rest = path.substr(share_end + 1);
    }
  } else {
    const size_t colon = path.find(':');
    if (colon != YString::npos) {
      drive_ = path.substr(0, colon);
      rest = path.substr(colon + 1);
    } else {
      rest = path;
    }
  }
  // Backwards from the next-to-last character: the last one is never a dot
  // or separator of its own.
  size_t dot = YString::npos;
  size_t separator = YString::npos;
  for (size_t i = rest.size() >= 2 ? rest.size() - 1 : 0; i-- > 0 && separator == YString::npos;) {
    if (IsSeparator(rest[i]))
      separator = i;
    else if (rest[i] == '.' && dot == YString::npos)
      dot = i;
  }
  size_t name_end = rest.size();
  if (dot != YString::npos) {  // found before any separator, so after the last one
    extension_ = rest.substr(dot);
    name_end = dot;
  }
  const size_t name_start = separator == YString::npos ? 0 : separator + 1;
  base_name_ = rest.substr(name_start, name_end - name_start);
  if (separator != YString::npos) {
    separator_ = rest[separator];
    if (separator > 0)
      folder_ = rest.substr(0, separator);
    else
      rooted_name_ = true;
  }
}

YString TFilePath::GetPart(uint32_t flags) const {
  YString out;
  const char sep = separator_ != '\0' ? separator_ : (unc_ ? '\\' : '/');
  if (unc_) {
    if ((flags & kServer) != 0) {
      out += "\\\\" + server_;
      if ((flags & kDrive) != 0) out += '\\';
    }
    if ((flags & kDrive) != 0 && !drive_.empty()) {
      out += drive_;
      if ((flags & (kFolder | kBaseName)) != 0) out += '\\';
    }
  } else if ((flags & kDrive) != 0 && !drive_.empty()) {
    out += drive_ + ":";
  }
  if ((flags & kFolder) != 0 && !folder_.empty()) {
    out += folder_ + sep;
  } else if (!out.empty() || ((flags & kFolder) != 0 && rooted_name_)) {
    // After a drive or share, or for a name in the root: the separator
    // that leads to the name.
    if (!(unc_ && out.back() == '\\')) out += sep;
  }
  if ((flags & kBaseName) != 0) out += base_name_;
  if ((flags & kExtension) != 0) out += extension_;
  return out;
}
