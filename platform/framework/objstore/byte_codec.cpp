#include "platform/framework/objstore/byte_codec.h"

void ByteWriter::Guid(const GUID& g) {
  U32(g.Data1);
  U16(g.Data2);
  U16(g.Data3);
  Bytes(g.Data4, 8);
}

void ByteWriter::Bytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

void ByteWriter::Text(std::string_view text) {
  U32(static_cast<uint32_t>(text.size()));
  Bytes(text.data(), text.size());
}

void ByteWriter::LongVarint(uint64_t v) {
  while (v >= 0x80) {
    bytes_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  bytes_.push_back(static_cast<uint8_t>(v));
}

void ByteWriter::ShortText(std::string_view text) {
  Varint(text.size());
  Bytes(text.data(), text.size());
}

void ByteWriter::PatchU32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t ByteReader::Fixed(int n) {
  if (!Take(static_cast<size_t>(n))) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(data_[pos_ + static_cast<size_t>(i)]) << (8 * i);
  pos_ += static_cast<size_t>(n);
  return v;
}

uint16_t ByteReader::U16() { return static_cast<uint16_t>(Fixed(2)); }
uint32_t ByteReader::U32() { return Fixed(4); }

GUID ByteReader::Guid() {
  GUID g{};
  g.Data1 = U32();
  g.Data2 = U16();
  g.Data3 = U16();
  std::string_view d4 = Bytes(8);
  if (d4.size() == 8) std::memcpy(g.Data4, d4.data(), 8);
  return g;
}

std::string_view ByteReader::Bytes(size_t n) {
  if (!Take(n)) return {};
  std::string_view v(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return v;
}

std::string_view ByteReader::Text(size_t max_size) {
  const uint32_t n = U32();
  if (n > max_size) {
    ok_ = false;
    return {};
  }
  return Bytes(n);
}

ByteReader ByteReader::Sub(size_t n) {
  if (!Take(n)) {
    ByteReader bad(nullptr, 0);
    bad.ok_ = false;
    return bad;
  }
  ByteReader sub(data_ + pos_, n);
  pos_ += n;
  return sub;
}

uint64_t ByteReader::LongVarint() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (!Take(1)) return 0;
    const uint8_t b = data_[pos_++];
    if (shift == 63 && b > 1) break;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
  ok_ = false;
  return 0;
}

