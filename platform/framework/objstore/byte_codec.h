// Encoding of the object storage's streams: little-endian fixed-width
// numbers, and variable-length ones (seven bits a byte, low bits first;
// signed ones zigzag-folded so that small magnitudes stay short). The
// reader never reads past its buffer: every read checks what is left and a
// failed read latches, so a parser can read a whole record and test once at
// its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Fixed(v, 2); }
  void U32(uint32_t v) { Fixed(v, 4); }
  void I32(int32_t v) { Fixed(static_cast<uint32_t>(v), 4); }
  void Guid(const GUID& g);
  void Bytes(const void* data, size_t n);
  // A length-prefixed byte string.
  void Text(std::string_view text);
  // A one-byte number (most of them) is written here, the rest out of line.
  void Varint(uint64_t v) {
    if (v < 0x80)
      bytes_.push_back(static_cast<uint8_t>(v));
    else
      LongVarint(v);
  }
  void SignedVarint(int64_t v) { Varint(ZigZag(v)); }
  // A byte string prefixed by its length as a varint.
  void ShortText(std::string_view text);
  void Clear() { bytes_.clear(); }
  void Reserve(size_t n) { bytes_.reserve(n); }
  size_t capacity() const { return bytes_.capacity(); }
  // Takes the bytes out, leaving the writer empty.
  std::vector<uint8_t> Release() { return std::move(bytes_); }

  static uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
  // Overwrites a 32-bit field written earlier at `at`.
  void PatchU32(size_t at, uint32_t v);
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void LongVarint(uint64_t v);
  void Fixed(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8() {
    if (ok_ && pos_ < size_) return data_[pos_++];
    ok_ = false;
    return 0;
  }
  uint16_t U16();
  uint32_t U32();
  int32_t I32() { return static_cast<int32_t>(U32()); }
  GUID Guid();
  // A view of the next n bytes (empty after a failure).
  std::string_view Bytes(size_t n);
  // A length-prefixed byte string of at most max_size bytes.
  std::string_view Text(size_t max_size);
  // At most ten bytes and 64 bits; anything longer fails. A one-byte
  // number (most of them) is read here, the rest out of line.
  uint64_t Varint() {
    if (ok_ && pos_ < size_ && data_[pos_] < 0x80) return data_[pos_++];
    return LongVarint();
  }
  int64_t SignedVarint() {
    const uint64_t v = Varint();
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // A varint that must fit 32 bits.
  uint32_t Varint32() {
    const uint64_t v = Varint();
    if (v <= UINT32_MAX) return static_cast<uint32_t>(v);
    ok_ = false;
    return 0;
  }
  // A byte string prefixed by its length as a varint.
  std::string_view ShortText() { return Bytes(Varint32()); }
  void Skip(size_t n) { Bytes(n); }
  // A reader over the next n bytes, which this one steps over.
  ByteReader Sub(size_t n);

  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  size_t left() const { return ok_ ? size_ - pos_ : 0; }
  bool AtEnd() const { return ok_ && pos_ == size_; }
  size_t position() const { return pos_; }

 private:
  uint64_t LongVarint();
  bool Take(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }
  uint32_t Fixed(int n);
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};
