#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_schema.h"
#include "platform/com/temp_names.h"
#include "platform/shell/file_errors.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
constexpr char kByteOrderMark[] = "\xFF\xFE";
// Written out in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 20;

// UTF-8 to UTF-16LE in one pass; the text is almost all ASCII. UTF-16 never
// takes more than twice the bytes of UTF-8, so the room is made once.
void AppendUtf8AsUtf16Le(std::string_view text, std::string& bytes) {
  const size_t start = bytes.size();
  bytes.resize(start + 2 * text.size());
  auto* out = reinterpret_cast<unsigned char*>(bytes.data() + start);
  const auto unit = [&out](char32_t value) {
    *out++ = static_cast<unsigned char>(value & 0xFF);
    *out++ = static_cast<unsigned char>(value >> 8);
  };
  for (size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time, each widened with a zero byte.
    if (i + 16 <= text.size()) {
      const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      if (_mm_movemask_epi8(sixteen) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(sixteen, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(sixteen, zero));
        out += 32;
        i += 16;
        continue;
      }
    }
#endif
    // Eight ASCII bytes at a time.
    uint64_t eight;
    if (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080u) == 0)) {
      for (int k = 0; k < 8; ++k) {
        out[2 * k] = static_cast<unsigned char>(text[i + k]);
        out[2 * k + 1] = 0;
      }
      out += 16;
      i += 8;
      continue;
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      unit(lead);
      ++i;
      continue;
    }
    size_t length;
    char32_t code;
    if ((lead >> 5) == 0x6) { length = 2; code = lead & 0x1F; }
    else if ((lead >> 4) == 0xE) { length = 3; code = lead & 0x0F; }
    else if ((lead >> 3) == 0x1E) { length = 4; code = lead & 0x07; }
    else { unit(0xFFFD); ++i; continue; }
    if (i + length > text.size()) {
      unit(0xFFFD);
      break;
    }
    bool whole = true;
    for (size_t k = 1; k < length && whole; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next >> 6) == 0x2;
      code = (code << 6) | (next & 0x3F);
    }
    if (!whole) {
      unit(0xFFFD);
      ++i;
      continue;
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      unit(0xD800 + (code >> 10));
      unit(0xDC00 + (code & 0x3FF));
    } else {
      unit(code);
    }
  }
  bytes.resize(static_cast<size_t>(reinterpret_cast<char*>(out) - bytes.data()));
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// A new file beside `path` whose name ends in a random part, never in
// ".xml": the remote server collects "*.xml" files from its folder and must
// not see a half-written one. The name is clipped to leave room for the
// part, so a target of any valid name has one.
int CreateTemporarySibling(const YString& path, YString& temporary) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static constexpr size_t kPartBytes = 14;  // ".part-" and eight letters
  const size_t slash = path.find_last_of('/');
  const YString folder = slash == YString::npos ? YString() : path.substr(0, slash + 1);
  const YString name = kv::NameForTemporary(slash == YString::npos ? path : path.substr(slash + 1), kPartBytes);
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + name + ".part-";
    for (int i = 0; i < 8; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

DWORD CodeOf(int error) {
  const DWORD code = kvshell::Win32ErrorFromErrno(error);
  return code != 0 ? code : ERROR_GEN_FAILURE;
}

}  // namespace

std::string ComposeExchangeXMLDocument(const TExchangeXMLElement& root) {
  std::string bytes = kByteOrderMark;
  AppendUtf8AsUtf16Le(kDeclaration, bytes);
  AppendUtf8AsUtf16Le(root.ToXml(), bytes);
  return bytes;
}

DWORD ExchangeXMLFileWriter(const YString& path, const TExchangeXMLElement& root) {
  try {
    ExchangeXMLStreamWriter writer;
    if (const DWORD begun = writer.Begin(path, root); begun != 0) return begun;
    for (const auto& child : root.Children()) writer.WriteChild(*child);
    return writer.Finish();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

ExchangeXMLStreamWriter::~ExchangeXMLStreamWriter() { Abandon(); }

DWORD ExchangeXMLStreamWriter::Begin(const YString& path, const TExchangeXMLElement& root) {
  Abandon();
  path_ = path;
  fd_ = CreateTemporarySibling(path, temporary_);
  if (fd_ < 0) return CodeOf(errno);
  error_ = 0;
  has_children_ = false;
  root_name_ = ExchangeXMLSchema::ElementName(root.Kind());
  bytes_ = kByteOrderMark;
  AppendUtf8AsUtf16Le(kDeclaration, bytes_);
  scratch_.clear();
  root.AppendStartTag(scratch_);
  Put(scratch_);
  return 0;
}

void ExchangeXMLStreamWriter::WriteChild(const TExchangeXMLElement& child) {
  scratch_.clear();
  child.AppendXml(scratch_);
  WriteChildText(scratch_);
}

void ExchangeXMLStreamWriter::WriteChildText(std::string_view text) {
  if (text.empty()) return;
  if (!has_children_) {
    Put(">\r\n");
    has_children_ = true;
  }
  Put(text);
}

void ExchangeXMLStreamWriter::Put(std::string_view text) {
  if (fd_ < 0 || error_ != 0) return;
  AppendUtf8AsUtf16Le(text, bytes_);
  if (bytes_.size() >= kFlushBytes) Flush();
}

void ExchangeXMLStreamWriter::Flush() {
  if (fd_ < 0 || error_ != 0) return;
  if (!WriteAll(fd_, bytes_)) error_ = errno != 0 ? errno : EIO;
  bytes_.clear();
}

DWORD ExchangeXMLStreamWriter::Finish() {
  if (fd_ < 0) return ERROR_GEN_FAILURE;
  if (has_children_)
    Put("\r\n</" + root_name_ + ">\r\n");
  else
    Put("/>\r\n");
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && error_ == 0) error_ = errno;
  if (error_ == 0 && rename(temporary_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ == 0) return 0;
  unlink(temporary_.c_str());
  return CodeOf(error_);
}

void ExchangeXMLStreamWriter::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(temporary_.c_str());
  bytes_.clear();
}
