/*
 * Keeps a growable byte buffer behind the IStream interface. Reading, writing, seeking and
 * resizing are handed to the shared stream helpers, which work on the object's buffer and, except
 * for resizing, its position. CreateMemoryStream fills the buffer with a copy of the caller's
 * bytes and hands out the first reference.
 */
#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/stream.h"
#include "platform/com/stream_bytes.h"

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
    // The count is kept in a local because the member is gone once the object has deleted itself.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    return kv::ReadStreamBytes(bytes_, pos_, data, size, read);
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    return kv::WriteStreamBytes(bytes_, pos_, data, size, written);
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    return kv::SeekStreamBytes(bytes_, pos_, move, origin, new_position);
  }
  // The position is not passed on, so a shorter size can leave it beyond the end.
  HRESULT SetSize(uint64_t size) override { return kv::ResizeStreamBytes(bytes_, size); }
  // Writes go straight into the buffer, so there is nothing to flush.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = bytes_.size();
    return S_OK;
  }

  std::vector<uint8_t> bytes_;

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
      // Drops the only reference, which deletes the stream; `*stream` is still null.
      s->Release();
      return E_INVALIDARG;
    }
    auto p = static_cast<const unsigned char*>(data);
    s->bytes_.assign(p, p + size);
  }
  *stream = s;
  return S_OK;
}
