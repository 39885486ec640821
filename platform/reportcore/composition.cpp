#include "platform/reportcore/composition.h"

#include <fcntl.h>
#include <libxml/HTMLparser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/reportcore/report_html.h"
#include "platform/reportcore/xml_text.h"
#include "platform/shell/file_errors.h"
#include "platform/text/utf8_letters.h"
#include "platform/xml/xml_quiet_errors.h"

namespace kv::report {
namespace {

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return X(text.c_str()); }
std::string Str(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

HRESULT LastErrnoResult(int error) { return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error)); }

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
      kv::text::AppendLetter(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      kv::text::AppendLetter(out, 0xFFFD);  // a lone half of a pair
    } else {
      kv::text::AppendLetter(out, u);
    }
  }
  return out;
}

// An item's bytes that are no UTF-8 (an item written in a code page) each
// become U+FFFD, which shows where a letter was.
std::string RepairedUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = kv::text::DecodeLetter(bytes, at, nullptr);
    if (length == 0) {
      kv::text::AppendLetter(out, kv::text::kReplacementLetter);
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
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

const char* PictureMime(std::string_view bytes, ReportReader reader) {
  if (bytes.substr(0, 2) == "BM") return reader == ReportReader::kWordProcessor ? "image/x-ms-bmp" : "image/bmp";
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
std::string PictureUri(const std::string& folder, const std::string& name, ReportReader reader) {
  std::string bytes;
  if (FAILED(ReadFileBytes(folder + name, ReportPictureLimit(), &bytes))) return {};
  const char* mime = PictureMime(bytes, reader);
  if (mime == nullptr) return {};
  return std::string("data:") + mime + ";base64," + Base64(bytes);
}

// XHTML's elements without content, written as <name />.
bool IsVoidElement(const std::string& name) {
  static const char* const empty[] = {"area", "base", "basefont", "br", "col", "frame", "hr", "img", "input",
                                      "isindex", "link", "meta", "param", "wbr", "embed", "source", "track"};
  return std::any_of(std::begin(empty), std::end(empty), [&](const char* e) { return name == e; });
}

// Takes an item's body over as the HTML reader reports it, element by
// element, into XHTML text: no tree is built (a 100,000-row table as a
// tree costs as much as the transformation that made it). What cannot be
// written as XML or could act is left out, texts keep only what XML
// carries, pictures beside the item are embedded.
class BodyWriter {
 public:
  BodyWriter(std::string folder, ReportReader reader, std::string* out)
      : folder_(std::move(folder)), reader_(reader), out_(*out) {}

  static constexpr size_t kMaxDepth = 200;

  void Start(const std::string& name, const xmlChar** attributes) {
    if (!in_body_) {
      in_body_ = name == "body";
      return;
    }
    Kind kind = Kind::kWritten;
    if (dropping_ > 0 || IsDroppedElement(name)) {
      kind = Kind::kDropped;
      ++dropping_;
    } else if (written_ >= kMaxDepth || xmlValidateNCName(X(name), 0) != 0) {
      kind = Kind::kContentOnly;  // too deep, or no XML name: its content stays
    } else if (IsVoidElement(name)) {
      kind = Kind::kVoid;
    }
    open_.push_back({kind, name});
    if (kind != Kind::kWritten && kind != Kind::kVoid) return;
    out_ += '<';
    out_ += name;
    Attributes(name, attributes);
    if (kind == Kind::kVoid) {
      out_ += " />";
    } else {
      out_ += '>';
      ++written_;
      if (IsolatesByCharacters(name)) out_ += "\u2068";  // FIRST STRONG ISOLATE
    }
  }

  void End() {
    if (!in_body_) return;
    if (open_.empty()) {  // the body's own end
      in_body_ = false;
      return;
    }
    Close(open_.back());
    open_.pop_back();
  }

  void Text(std::string_view text) {
    if (!in_body_ || dropping_ > 0) return;
    if (IsXmlSafeText(text))
      out_ += XmlEncodeText(text, false);
    else
      out_ += XmlEncodeText(XmlSafeText(text), false);
  }

  // Ends what the reader left open.
  void Finish() {
    while (!open_.empty()) {
      Close(open_.back());
      open_.pop_back();
    }
  }

 private:
  enum class Kind { kWritten, kVoid, kContentOnly, kDropped };
  struct Open {
    Kind kind;
    std::string name;
  };

  // A word processor isolates a <bdi>'s text only by Unicode's characters.
  bool IsolatesByCharacters(const std::string& element) const {
    return reader_ == ReportReader::kWordProcessor && element == "bdi";
  }

  void Close(const Open& element) {
    if (element.kind == Kind::kDropped) --dropping_;
    if (element.kind != Kind::kWritten) return;
    if (IsolatesByCharacters(element.name)) out_ += "\u2069";  // POP DIRECTIONAL ISOLATE
    out_ += "</" + element.name + ">";
    --written_;
  }

  void Attributes(const std::string& element, const xmlChar** attributes) {
    if (attributes == nullptr) return;
    const bool image = element == "img";
    std::vector<std::string> seen;
    for (const xmlChar** at = attributes; at[0] != nullptr; at += 2) {
      std::string name = Str(at[0]);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (xmlValidateNCName(X(name), 0) != 0 || name.rfind("on", 0) == 0 || name == "xmlns") continue;
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;  // one of a name
      // A name without a value stands for itself (checked="checked").
      std::string value = at[1] != nullptr ? Str(at[1]) : name;
      if (name == "src" || name == "srcset" || name == "lowsrc" || name == "dynsrc") {
        if (!image || name != "src" || !IsBareFileName(value)) continue;
        value = PictureUri(folder_, value, reader_);
        if (value.empty()) continue;
      } else if (IsScriptAddress(value) && (name == "href" || name == "action" || name == "background" ||
                                            name == "formaction" || name == "poster")) {
        continue;
      }
      seen.push_back(name);
      out_ += ' ' + name + "=\"" + XmlEncodeText(IsXmlSafeText(value) ? value : XmlSafeText(value), true) + '"';
    }
  }

  std::string folder_;
  ReportReader reader_;
  std::string& out_;
  bool in_body_ = false;
  size_t dropping_ = 0;  // open elements being left out, with everything in them
  size_t written_ = 0;   // open elements written
  std::vector<Open> open_;
};

void OnStart(void* context, const xmlChar* name, const xmlChar** attributes) {
  static_cast<BodyWriter*>(context)->Start(Str(name), attributes);
}
void OnEnd(void* context, const xmlChar*) { static_cast<BodyWriter*>(context)->End(); }
void OnText(void* context, const xmlChar* text, int length) {
  static_cast<BodyWriter*>(context)->Text(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
}
void OnMessage(void*, const char*, ...) {}

}  // namespace


size_t ReportPictureLimit() { return size_t{256} << 20; }

std::string DecodeItemBytes(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return XmlSafeText(Utf16LeToUtf8(bytes.substr(2)));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return XmlSafeText(RepairedUtf8(bytes.substr(3)));
  if (LooksUtf16Le(bytes)) return XmlSafeText(Utf16LeToUtf8(bytes));
  return XmlSafeText(RepairedUtf8(bytes));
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

std::string XmlEncodeText(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

std::string StyleElement(const std::string& css) {
  // An HTML reader ends a style at "</" and keeps text as it is; an XML
  // reader takes it from a character-data section that CSS comments hide.
  std::string text = XmlSafeText(css);
  for (size_t at = 0; (at = text.find("</", at)) != std::string::npos; at += 3) text.replace(at, 2, "<\\/");
  for (size_t at = 0; (at = text.find("]]>", at)) != std::string::npos; at += 4) text.replace(at, 3, "]] >");
  return "<style>/*<![CDATA[*/\n" + text + "\n/*]]>*/</style>";
}

HRESULT AppendItem(const std::string& item_path, ReportReader reader, std::string* out) {
  std::string bytes;
  const HRESULT hr = ReadFileBytes(item_path, ReportHtml::kMaxItemBytes, &bytes);
  if (FAILED(hr)) return hr;
  const std::string html = DecodeItemBytes(bytes);
  bytes = std::string();
  if (html.empty()) return S_OK;
  const kv::xml::QuietXmlErrors quiet;
  const size_t slash = item_path.find_last_of('/');
  BodyWriter writer(slash == std::string::npos ? std::string("./") : item_path.substr(0, slash + 1), reader, out);
  htmlSAXHandler sax{};
  sax.startElement = OnStart;
  sax.endElement = OnEnd;
  sax.characters = OnText;
  sax.ignorableWhitespace = OnText;
  sax.warning = OnMessage;
  sax.error = OnMessage;
  sax.fatalError = OnMessage;
  htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&sax, &writer, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (ctxt == nullptr) return E_OUTOFMEMORY;
  // The text is UTF-8 now, whatever a <meta> in it says.
  htmlCtxtUseOptions(ctxt, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER |
                               HTML_PARSE_IGNORE_ENC);
  constexpr size_t kChunk = size_t{1} << 20;
  for (size_t at = 0; at < html.size(); at += kChunk) {
    const size_t length = std::min(kChunk, html.size() - at);
    htmlParseChunk(ctxt, html.data() + at, static_cast<int>(length), 0);
  }
  htmlParseChunk(ctxt, nullptr, 0, 1);
  htmlFreeParserCtxt(ctxt);
  writer.Finish();
  return S_OK;
}

HRESULT WriteFileBytes(const std::string& path, const std::string& bytes, bool exclusive) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return errno == EEXIST ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) : LastErrnoResult(errno);
  size_t written = 0;
  int error = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return S_OK;
  if (exclusive) unlink(path.c_str());  // ours: made above
  return LastErrnoResult(error);
}

}  // namespace kv::report
