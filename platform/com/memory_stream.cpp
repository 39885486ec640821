#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/stream.h"

namespace {

class MemoryStream final : public IStream {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_OF(ISequentialStream) || riid == IID_IStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (!data && size) return STG_E_INVALIDPOINTER;
    size_t avail = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    size_t n = size < avail ? size : avail;
    if (n) std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (!data && size) return STG_E_INVALIDPOINTER;
    try {
      if (pos_ + size > bytes_.size()) bytes_.resize(pos_ + size);  // gap after a seek reads as zeros
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    if (size) std::memcpy(bytes_.data() + pos_, data, size);
    pos_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(bytes_.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return STG_E_INVALIDFUNCTION;
    pos_ = static_cast<size_t>(base + move);
    if (new_position) *new_position = pos_;
    return S_OK;
  }
  HRESULT SetSize(uint64_t size) override {
    try {
      bytes_.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = bytes_.size();
    return S_OK;
  }

  std::vector<unsigned char> bytes_;

 private:
  std::atomic<ULONG> refs_{1};
  size_t pos_ = 0;
};

}  // namespace

HRESULT CreateMemoryStream(const void* data, size_t size, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  auto* s = new (std::nothrow) MemoryStream;
  if (!s) return E_OUTOFMEMORY;
  if (size) {
    if (!data) {
      s->Release();
      return E_INVALIDARG;
    }
    auto p = static_cast<const unsigned char*>(data);
    s->bytes_.assign(p, p + size);
  }
  *stream = s;
  return S_OK;
}
