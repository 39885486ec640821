// A typed value that owns a copy of its bytes. The framework keeps old
// values for undo in it; callers may use it to pass a value of any type.
// Values of up to 16 bytes (numbers, times, GUIDs, short texts) are held in
// the value itself: every property write of a load passes through one or
// two of these, and an allocation each would be most of its cost.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/framework/bin_value.h"
#include "platform/framework/ystring.h"

class TStoredBinValue final : public yq_com::bin_value {
 public:
  TStoredBinValue() = default;
  TStoredBinValue(const _bin_value_descr& descr, const void* data) { Assign(descr, data, 1); }
  explicit TStoredBinValue(const yq_com::bin_value& other) { Assign(other); }
  TStoredBinValue(const TStoredBinValue& other) { Assign(other.descr_, other.GetData(), 1); }
  TStoredBinValue(TStoredBinValue&& other) noexcept { Take(other); }
  TStoredBinValue& operator=(const TStoredBinValue& other) {
    if (this != &other) Assign(other.descr_, other.GetData(), 1);
    return *this;
  }
  TStoredBinValue& operator=(TStoredBinValue&& other) noexcept {
    if (this != &other) {
      Free();
      Take(other);
    }
    return *this;
  }
  ~TStoredBinValue() { Free(); }

  template <class T>
  static TStoredBinValue Of(uint32_t type, const T& v) {
    return TStoredBinValue({type, sizeof(T), 1}, &v);
  }
  static TStoredBinValue Text(std::string_view text) {
    TStoredBinValue v;
    v.descr_ = {kBinText, 0, 1};
    v.has_data_ = true;
    char* bytes = v.Room(static_cast<uint32_t>(text.size() + 1));
    if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    return v;
  }

  HRESULT Assign(const _bin_value_descr& descr, const void* data, uint32_t) override {
    size_t n = 0;
    if (data != nullptr) n = descr.size != 0 ? descr.size : std::strlen(static_cast<const char*>(data)) + 1;
    // `data` may be this value's own bytes: copied before they are let go.
    if (data != nullptr && IsOwn(data)) {
      TStoredBinValue copy;
      copy.descr_ = descr;
      copy.has_data_ = true;
      std::memcpy(copy.Room(static_cast<uint32_t>(n)), data, n);
      *this = std::move(copy);
      return S_OK;
    }
    descr_ = descr;
    has_data_ = data != nullptr;
    char* bytes = Room(static_cast<uint32_t>(n));
    if (n != 0) std::memmove(bytes, data, n);
    return S_OK;
  }
  HRESULT Assign(const yq_com::bin_value& other) override { return Assign(other.GetDescr(), other.GetData(), 1); }
  _bin_value_descr GetDescr() const override { return descr_; }
  const void* GetDataPtr() const override { return GetData(); }
  uint32_t GetByteSize() const override { return size_; }
  uint32_t GetType() const override { return descr_.type; }
  const void* GetData() const override { return has_data_ ? Bytes() : nullptr; }
  uint32_t GetSize() const override { return descr_.size; }

  bool SameAs(const yq_com::bin_value& other) const {
    if (!(other.GetDescr() == descr_) || other.GetByteSize() != size_) return false;
    return size_ == 0 || std::memcmp(Bytes(), other.GetData(), size_) == 0;
  }

 private:
  static constexpr uint32_t kInline = 16;
  const char* Bytes() const { return size_ > kInline ? heap_ : inline_; }
  bool IsOwn(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return c >= Bytes() && c < Bytes() + size_;
  }
  // Room for n bytes, the old ones let go.
  char* Room(uint32_t n) {
    Free();
    size_ = n;
    if (n <= kInline) return inline_;
    heap_ = static_cast<char*>(std::malloc(n));
    if (heap_ == nullptr) {
      size_ = 0;
      throw std::bad_alloc();
    }
    return heap_;
  }
  void Free() {
    if (size_ > kInline) std::free(heap_);
    size_ = 0;
  }
  void Take(TStoredBinValue& other) {
    descr_ = other.descr_;
    has_data_ = other.has_data_;
    size_ = other.size_;
    if (size_ > kInline)
      heap_ = other.heap_;
    else
      std::memcpy(inline_, other.inline_, size_);
    other.size_ = 0;
    other.has_data_ = false;
  }

  _bin_value_descr descr_{};
  uint32_t size_ = 0;
  bool has_data_ = false;
  union {
    char inline_[kInline];
    char* heap_;
  };
};
