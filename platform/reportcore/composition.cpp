#include "platform/reportcore/composition.h"

#include <fcntl.h>
#include <libxml/HTMLparser.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/reportcore/xml_text.h"
#include "platform/shell/file_errors.h"

namespace kv::report {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return X(text.c_str()); }
std::string Str(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

HRESULT LastErrnoResult(int error) { return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error)); }

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const size_t units = bytes.size() / 2;  // an odd last byte is no character
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);  // a lone half of a pair
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// The start of an item is markup (ASCII), so a UTF-16LE item without its
// mark shows zeros in every second byte there; text further on may be any
// script.
bool LooksUtf16Le(std::string_view bytes) {
  const size_t start = std::min<size_t>(bytes.size(), 16) & ~size_t{1};
  if (start == 0) return false;
  for (size_t i = 1; i < start; i += 2)
    if (bytes[i] != 0) return false;
  return true;
}

// Elements whose content is not report content, or that act.
bool IsDroppedElement(const std::string& name) {
  static const char* const dropped[] = {"script", "style", "link",   "meta",  "base",   "iframe", "frame",
                                        "frameset", "object", "embed", "applet", "title", "head", "noscript",
                                        "template", "svg", "math"};
  return std::any_of(std::begin(dropped), std::end(dropped), [&](const char* d) { return name == d; });
}

bool IsScriptAddress(const std::string& value) {
  std::string v;
  for (char c : value)
    if (!std::isspace(static_cast<unsigned char>(c)) && c >= 0x20) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v.rfind("javascript:", 0) == 0 || v.rfind("vbscript:", 0) == 0 || v.rfind("data:", 0) == 0;
}

bool IsBareFileName(const std::string& src) {
  if (src.empty() || src == "." || src == "..") return false;
  return src.find_first_of("/\\:?#") == std::string::npos;
}

const char* PictureMime(std::string_view bytes, PictureTypes types) {
  if (bytes.substr(0, 2) == "BM") return types == PictureTypes::kWordProcessor ? "image/x-ms-bmp" : "image/bmp";
  if (bytes.substr(0, 4) == "GIF8") return "image/gif";
  if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return "image/png";
  if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  return nullptr;
}

std::string Base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += digits[n & 63];
  }
  if (i < bytes.size()) {
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The picture a bare name stands for, as a data: URI; empty when it is not
// there, too large or no picture we know.
std::string PictureUri(const std::string& folder, const std::string& name, PictureTypes types) {
  std::string bytes;
  if (FAILED(ReadFileBytes(folder + name, ReportPictureLimit(), &bytes))) return {};
  const char* mime = PictureMime(bytes, types);
  if (mime == nullptr) return {};
  return std::string("data:") + mime + ";base64," + Base64(bytes);
}

struct Copier {
  xmlDocPtr out;
  std::string folder;
  PictureTypes types;

  static constexpr int kMaxDepth = 200;

  void Text(xmlNodePtr parent, const std::string& text) {
    const std::string safe = XmlSafeText(text);
    if (!safe.empty()) xmlAddChild(parent, xmlNewDocText(out, X(safe)));
  }

  void Attributes(xmlNodePtr from, xmlNodePtr to, const std::string& element) {
    for (xmlAttrPtr attr = from->properties; attr != nullptr; attr = attr->next) {
      const std::string name = Str(attr->name);
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (xmlValidateNCName(attr->name, 0) != 0 || lower.rfind("on", 0) == 0 || lower == "xmlns") continue;
      xmlChar* raw = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
      std::string value = XmlSafeText(Str(raw));
      xmlFree(raw);
      if (lower == "src" || lower == "srcset" || lower == "lowsrc" || lower == "dynsrc") {
        if (element != "img" || lower != "src" || !IsBareFileName(value)) continue;
        value = PictureUri(folder, value, types);
        if (value.empty()) continue;
      } else if (IsScriptAddress(value) &&
                 (lower == "href" || lower == "action" || lower == "background" || lower == "formaction" ||
                  lower == "poster")) {
        continue;
      }
      if (xmlHasProp(to, attr->name) == nullptr) xmlNewProp(to, attr->name, X(value));
    }
  }

  void Children(xmlNodePtr from, xmlNodePtr to, int depth) {
    for (xmlNodePtr node = from->children; node != nullptr; node = node->next) {
      switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          Text(to, Str(node->content));
          break;
        case XML_ELEMENT_NODE: {
          const std::string name = Str(node->name);
          if (IsDroppedElement(name)) break;
          if (depth >= kMaxDepth) {  // what a deeper tree says, as text
            xmlChar* text = xmlNodeGetContent(node);
            Text(to, Str(text));
            xmlFree(text);
            break;
          }
          if (xmlValidateNCName(node->name, 0) != 0) {  // no XML name: keep its content only
            Children(node, to, depth + 1);
            break;
          }
          xmlNodePtr copy = xmlNewDocNode(out, nullptr, node->name, nullptr);
          if (copy == nullptr) break;
          xmlAddChild(to, copy);
          Attributes(node, copy, name);
          Children(node, copy, depth + 1);
          break;
        }
        default:
          break;  // comments, processing instructions, entity references
      }
    }
  }
};

xmlNodePtr FindBody(xmlNodePtr node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (Str(node->name) == "body") return node;
    if (xmlNodePtr inner = FindBody(node->children)) return inner;
  }
  return nullptr;
}

}  // namespace

size_t ReportPictureLimit() { return size_t{256} << 20; }

std::string DecodeItemBytes(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return XmlSafeText(Utf16LeToUtf8(bytes.substr(2)));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return XmlSafeText(bytes.substr(3));
  if (LooksUtf16Le(bytes)) return XmlSafeText(Utf16LeToUtf8(bytes));
  return XmlSafeText(bytes);
}

HRESULT ReadFileBytes(const std::string& path, size_t limit, std::string* bytes) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastErrnoResult(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    close(fd);
    return HRESULT_FROM_WIN32(kErrorFileTooLarge);
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A file that grew meanwhile is read up to the limit and no further.
  char probe = 0;
  const bool grew = got == bytes->size() && read(fd, &probe, 1) == 1;
  close(fd);
  bytes->resize(got);
  if (grew && got >= limit) return HRESULT_FROM_WIN32(kErrorFileTooLarge);
  return S_OK;
}

HRESULT AppendItemBody(const std::string& item_path, const std::string& html, xmlNodePtr parent, PictureTypes types) {
  if (html.empty()) return S_OK;
  const QuietXmlErrors quiet;
  const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(html.data(), static_cast<int>(std::min<size_t>(html.size(), INT32_MAX)), nullptr, "UTF-8", options),
      xmlFreeDoc);
  if (!doc) return S_OK;  // nothing an HTML reader finds in it
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) return S_OK;
  xmlNodePtr body = FindBody(root);
  const size_t slash = item_path.find_last_of('/');
  Copier copier{parent->doc, slash == std::string::npos ? std::string("./") : item_path.substr(0, slash + 1), types};
  if (body != nullptr) {
    copier.Children(body, parent, 0);
  } else if (Str(root->name) != "head") {
    xmlNodePtr holder = xmlNewDocNode(nullptr, nullptr, X("div"), nullptr);
    xmlAddChild(holder, xmlCopyNode(root, 1));
    copier.Children(holder, parent, 0);
    xmlFreeNode(holder);
  }
  return S_OK;
}

void SetStyleText(xmlNodePtr style, const std::string& css) {
  // An HTML reader ends a style at "</" and keeps text as it is; an XML
  // reader takes it from a character-data section that CSS comments hide.
  std::string text = XmlSafeText(css);
  for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
  for (size_t at = 0; (at = text.find("]]>", at)) != std::string::npos; at += 4) text.replace(at, 3, "]] >");
  xmlAddChild(style, xmlNewDocText(style->doc, X("/*")));
  const std::string inner = "*/\n" + text + "\n/*";
  xmlAddChild(style, xmlNewCDataBlock(style->doc, X(inner), static_cast<int>(inner.size())));
  xmlAddChild(style, xmlNewDocText(style->doc, X("*/")));
}

HRESULT WriteComposedDocument(xmlDocPtr doc, const std::string& target) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return E_OUTOFMEMORY;
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> hold(buffer, xmlBufferFree);
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_XHTML);
  if (save == nullptr) return E_OUTOFMEMORY;
  const long saved = xmlSaveTree(save, xmlDocGetRootElement(doc));
  xmlSaveClose(save);
  if (saved < 0) return E_OUTOFMEMORY;
  std::string text = "<!DOCTYPE html>\n";
  text.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
  text += '\n';

  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) : LastErrnoResult(errno);
  size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(target.c_str());  // ours: made exclusively above
    return LastErrnoResult(error);
  }
  return S_OK;
}

}  // namespace kv::report
