/*
 * Converts typed values to the stored text or binary form and back, and fills holders from that
 * form. Binary values carry their type code and element size in a header; the element count is
 * worked out from the length on reading. Holders with anything but a text are encoded by way of
 * TTypedKeyValue, so both overloads share one layout. Filling a holder decodes first and applies
 * the type rules after that.
 */
#include "platform/regkeys/typed_key_value.h"

#include <cstring>

namespace {

constexpr size_t kHeaderSize = 8;

// Shifting fixes the byte order whatever the machine's own is: 258 becomes 2, 1, 0, 0. The caller
// makes sure that four bytes from `at` exist.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  // Widened to uint32_t before the shift; a plain byte would become a signed int, and a high byte
  // of 0x80 or more would reach its sign bit.
  for (int i = 0; i < 4; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

}  // namespace

std::optional<kv::KeyValue> EncodeTypedKeyValue(const TTypedKeyValue& value) {
  if (value.descr.type == kBinNone) return std::nullopt;
  if (value.descr.type == kBinText) {
    std::string text(value.bytes.begin(), value.bytes.end());
    // Cuts at the first zero byte. Bytes without a terminator work too, since c_str() supplies
    // one.
    text.resize(std::strlen(text.c_str()));  // up to the terminator
    return kv::KeyValue::Text(std::move(text));
  }
  // The size is tested for zero first because the remainder would otherwise divide by it. The
  // count in descr is not consulted.
  if (value.descr.size == 0 || value.bytes.size() % value.descr.size != 0) return std::nullopt;
  std::vector<uint8_t> bytes(kHeaderSize + value.bytes.size());
  PutU32(bytes, 0, value.descr.type);
  PutU32(bytes, 4, value.descr.size);
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (!value.bytes.empty()) std::memcpy(bytes.data() + kHeaderSize, value.bytes.data(), value.bytes.size());
  return kv::KeyValue::Binary(std::move(bytes));
}

std::optional<kv::KeyValue> EncodeTypedKeyValue(const yq_com::bin_value& value) {
  const _bin_value_descr descr = value.GetDescr();
  const void* data = value.GetDataPtr();
  if (descr.type == kBinNone || data == nullptr) return std::nullopt;
  // The text is read up to its terminating zero, so the holder's data must have one.
  if (descr.type == kBinText) return kv::KeyValue::Text(static_cast<const char*>(data));
  TTypedKeyValue typed{descr, {}};
  const auto* p = static_cast<const uint8_t*>(data);
  typed.bytes.assign(p, p + value.GetByteSize());
  return EncodeTypedKeyValue(typed);
}

std::optional<TTypedKeyValue> DecodeTypedKeyValue(const kv::KeyValue& stored) {
  TTypedKeyValue out;
  if (stored.type == kv::KeyValue::Type::Text) {
    // A text has element size 0 and count 1 whatever its length; the count lets it pass the
    // single-value test in FillHolderFromKeyValue.
    out.descr = {kBinText, 0, 1};
    out.bytes.assign(stored.text.begin(), stored.text.end());
    out.bytes.push_back(0);
    return out;
  }
  if (stored.type != kv::KeyValue::Type::Binary || stored.binary.size() < kHeaderSize) return std::nullopt;
  const uint32_t type = GetU32(stored.binary, 0), size = GetU32(stored.binary, 4);
  const size_t data_size = stored.binary.size() - kHeaderSize;
  // A text code inside a binary value is refused, since texts have a form of their own, and so are
  // codes above it. The zero size test must stay ahead of the remainder.
  if (type == kBinNone || type == kBinText || type > kBinText || size == 0 || data_size == 0 ||
      data_size % size != 0)
    return std::nullopt;
  out.descr = {type, size, static_cast<uint32_t>(data_size / size)};
  out.bytes.assign(stored.binary.begin() + kHeaderSize, stored.binary.end());
  return out;
}

bool FillHolderFromKeyValue(const kv::KeyValue& stored, yq_com::bin_value& holder) {
  std::optional<TTypedKeyValue> typed = DecodeTypedKeyValue(stored);
  if (!typed || typed->descr.count != 1) return false;
  const _bin_value_descr wanted = holder.GetDescr();
  _bin_value_descr given = typed->descr;
  if (wanted.type != kBinNone) {
    // Texts are matched by type alone: a decoded text has size 0, so comparing sizes could refuse
    // a good match.
    if (wanted.type == kBinText || given.type == kBinText) {
      if (wanted.type != given.type) return false;
    } else if (IsFourByteInteger(wanted) && IsFourByteInteger(given)) {
      // Only the type code changes, not the bytes: a stored int32_t -1 reads as 4294967295 in an
      // unsigned holder.
      given.type = wanted.type;  // the same four bytes, read as the holder's kind
    } else if (wanted.type != given.type || wanted.size != given.size) {
      return false;
    }
  }
  return holder.Assign(given, typed->bytes.data(), 0) == S_OK;
}
