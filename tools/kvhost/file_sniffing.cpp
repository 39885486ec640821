#include "tools/kvhost/file_sniffing.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>

namespace kvhost {

namespace {

constexpr unsigned char kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The root's start tag fits in this much of the file, whatever the encoding.
constexpr size_t kHeadBytes = 4096;

std::string Head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// The text of the head: UTF-16LE (what the exchange writer writes, after
// its byte order mark) folded to single bytes, anything else as it is.
std::string HeadText(const std::string& head) {
  if (head.size() < 2 || static_cast<unsigned char>(head[0]) != 0xFF || static_cast<unsigned char>(head[1]) != 0xFE)
    return head;
  std::string text;
  for (size_t i = 2; i + 1 < head.size(); i += 2) text.push_back(head[i + 1] == 0 ? head[i] : '?');
  return text;
}

// The root element's start tag, "<RData ... >".
std::string RootTag(const std::string& text) {
  const size_t start = text.find("<RData");
  if (start == std::string::npos) return {};
  const size_t end = text.find('>', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// An attribute's value in single or double quotes; nothing when absent.
bool Attribute(const std::string& tag, const std::string& name, std::string* value) {
  for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || (tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n' && tag[at - 1] != '\r')) continue;
    size_t i = at + name.size();
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t')) ++i;
    if (i >= tag.size() || (tag[i] != '\'' && tag[i] != '"')) continue;
    const size_t close = tag.find(tag[i], i + 1);
    if (close == std::string::npos) return false;
    *value = tag.substr(i + 1, close - i - 1);
    return true;
  }
  return false;
}

}  // namespace

FileKind SniffFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  // Nothing but a regular file is opened: a FIFO would hold the reader.
  if (!S_ISREG(st.st_mode)) return FileKind::kOther;
  const std::string head = Head(path);
  if (head.size() >= sizeof kCompoundFileSignature &&
      std::memcmp(head.data(), kCompoundFileSignature, sizeof kCompoundFileSignature) == 0)
    return FileKind::kCompoundFile;
  return RootTag(HeadText(head)).empty() ? FileKind::kOther : FileKind::kExchangeFile;
}

ExchangeRoot SniffExchangeRoot(const std::string& path) {
  ExchangeRoot root;
  const std::string tag = RootTag(HeadText(Head(path)));
  if (tag.empty()) return root;
  root.found = true;
  std::string value;
  root.whole_file = Attribute(tag, "status", &value) && (value == "Updated" || value == "3");
  root.has_source_id = Attribute(tag, "id", &value) && !value.empty();
  return root;
}

}  // namespace kvhost
