#include "platform/host/objects/host_picture_data.h"

#include <atomic>
#include <cstdio>

#include "platform/host/objects/host_tear_off.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr int32_t kPropPictureFile = 15;

class FileReadStream final : public IStream {
 public:
  explicit FileReadStream(std::FILE* file) : file_(file) {}
  ~FileReadStream() { std::fclose(file_); }

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_OF(ISequentialStream) || iid == IID_OF(IStream)) *ppv = this;
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (data == nullptr && size != 0) return STG_E_INVALIDPOINTER;
    const size_t n = size == 0 ? 0 : std::fread(data, 1, size, file_);
    if (read) *read = static_cast<ULONG>(n);
    if (n < size && std::ferror(file_)) return STG_E_READFAULT;
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    int whence = origin == STREAM_SEEK_SET ? SEEK_SET : origin == STREAM_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (origin > STREAM_SEEK_END || fseeko(file_, static_cast<off_t>(move), whence) != 0)
      return STG_E_INVALIDFUNCTION;
    if (new_position) *new_position = static_cast<uint64_t>(ftello(file_));
    return S_OK;
  }
  HRESULT SetSize(uint64_t) override { return STG_E_ACCESSDENIED; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    const off_t here = ftello(file_);
    if (fseeko(file_, 0, SEEK_END) == 0) stat->cbSize = static_cast<uint64_t>(ftello(file_));
    fseeko(file_, here, SEEK_SET);
    return S_OK;
  }

 private:
  std::FILE* file_;
  std::atomic<ULONG> refs_{1};
};

class PictureDataFace final : public THostTearOff<IPictureData> {
 public:
  explicit PictureDataFace(IPropertyObject* image) : THostTearOff(image) {}

  HRESULT GetPictureStream(IStream** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    TStoredBinValue v;
    if (FAILED(Object()->get_Value(kPropPictureFile, &v, 0))) return STG_E_FILENOTFOUND;
    return CreateFileReadStream(TextOf(v), out);
  }
};

}  // namespace

HRESULT CreateFileReadStream(const YString& path, IStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (path.empty()) return STG_E_FILENOTFOUND;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return STG_E_FILENOTFOUND;
  *out = new FileReadStream(file);
  return S_OK;
}

HRESULT CreatePictureDataFace(IPropertyObject* image, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = image ? static_cast<IPictureData*>(new PictureDataFace(image)) : nullptr;
  return image ? S_OK : E_POINTER;
}
