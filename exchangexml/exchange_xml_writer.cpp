
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_schema.h"
#include "platform/shell/file_errors.h"
#include "platform/text/utf8_letters.h"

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
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      unit(static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    char32_t code = 0;
    const size_t length = kv::text::DecodeLetter(text, i, &code);
    if (length == 0) {
      // The elements write letters only; a byte that is none would be one
      // U+FFFD.
      unit(kv::text::kReplacementLetter);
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
  // No flush to disk: the export has always left that to the system.
  kv::xml::TReplaceOptions options;
  options.sync = false;
  if (FAILED(file_.Open(path, options))) return CodeOf(file_.Error());
  writing_ = true;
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
  if (!writing_ || error_ != 0) return;
  AppendUtf8AsUtf16Le(text, bytes_);
  if (bytes_.size() >= kFlushBytes) Flush();
}

void ExchangeXMLStreamWriter::Flush() {
  if (!writing_ || error_ != 0) return;
  if (!file_.Write(bytes_.data(), bytes_.size())) error_ = file_.Error();
  bytes_.clear();
}

DWORD ExchangeXMLStreamWriter::Finish() {
  if (!writing_) return ERROR_GEN_FAILURE;
  if (has_children_)
    Put("\r\n</" + root_name_ + ">\r\n");
  else
    Put("/>\r\n");
  Flush();
  writing_ = false;
  if (error_ == 0 && FAILED(file_.Commit())) error_ = file_.Error();
  file_.Abandon();
  return error_ == 0 ? 0 : CodeOf(error_);
}

void ExchangeXMLStreamWriter::Abandon() {
  file_.Abandon();
  writing_ = false;
  bytes_.clear();
}
