#include "platform/com/clipboard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex g_clipboard_mutex;
IDataObject* g_clipboard = nullptr;

// The reference counting and IUnknown of the two data objects here.
template <class Derived>
class SimpleDataObject : public IDataObject {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *ppv = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  virtual ~SimpleDataObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

class GlobalMemDataObject final : public SimpleDataObject<GlobalMemDataObject> {
 public:
  GlobalMemDataObject(std::vector<uint8_t> bytes, CLIPFORMAT format) : bytes_(std::move(bytes)), format_(format) {}

  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    if (format->cfFormat != format_) return DV_E_FORMATETC;
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return S_OK;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (medium == nullptr) return E_POINTER;
    const HRESULT hr = QueryGetData(format);
    if (hr != S_OK) return hr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
    if (block == nullptr) return E_OUTOFMEMORY;
    if (!bytes_.empty()) std::memcpy(GlobalLock(block), bytes_.data(), bytes_.size());
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }

 private:
  std::vector<uint8_t> bytes_;
  CLIPFORMAT format_;
};

class ClipboardAgent final : public SimpleDataObject<ClipboardAgent> {
 public:
  explicit ClipboardAgent(std::vector<IDataObject*> sources) : sources_(std::move(sources)) {
    for (IDataObject* source : sources_) source->AddRef();
  }
  ~ClipboardAgent() override {
    for (IDataObject* source : sources_) source->Release();
  }

  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    for (IDataObject* source : sources_)
      if (source->QueryGetData(format) == S_OK) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    for (IDataObject* source : sources_)
      if (source->QueryGetData(format) == S_OK) return source->GetData(format, medium);
    return DV_E_FORMATETC;
  }

 private:
  std::vector<IDataObject*> sources_;
};

}  // namespace

HRESULT OleSetClipboard(IDataObject* data) {
  if (data != nullptr) data->AddRef();
  IDataObject* old = nullptr;
  {
    std::lock_guard lock(g_clipboard_mutex);
    old = g_clipboard;
    g_clipboard = data;
  }
  if (old != nullptr) old->Release();
  return S_OK;
}

HRESULT OleGetClipboard(IDataObject** data) {
  if (data == nullptr) return E_POINTER;
  std::lock_guard lock(g_clipboard_mutex);
  *data = g_clipboard;
  if (g_clipboard == nullptr) return S_FALSE;
  g_clipboard->AddRef();
  return S_OK;
}

std::optional<std::string> KVGetClipboardText() {
  IDataObject* data = nullptr;
  if (OleGetClipboard(&data) != S_OK) return std::nullopt;
  FORMATETC format;
  format.cfFormat = CF_TEXT;
  format.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  std::optional<std::string> text;
  if (data->GetData(&format, &medium) == S_OK && medium.tymed == TYMED_HGLOBAL) {
    const size_t size = GlobalSize(medium.hGlobal);
    const char* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
    if (bytes != nullptr) {
      const void* zero = std::memchr(bytes, '\0', size);
      text.emplace(bytes, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : size);
      GlobalUnlock(medium.hGlobal);
    }
  }
  ReleaseStgMedium(&medium);
  data->Release();
  return text;
}

TClipboardStream::TClipboardStream(const void* owner_window, bool) : owner_(owner_window) {
  block_ = GlobalAlloc(GMEM_ZEROINIT, 1);
  capacity_ = block_ != nullptr ? 1 : 0;
}

TClipboardStream::~TClipboardStream() {
  if (block_ != nullptr) GlobalFree(block_);
}

bool TClipboardStream::Write(std::string_view text) {
  if (text.empty()) return block_ != nullptr;
  const size_t needed = length_ + text.size() + 1;
  if (needed > capacity_) {
    const size_t capacity = std::max(needed, capacity_ * 2);
    HGLOBAL bigger = GlobalAlloc(GMEM_ZEROINIT, capacity);
    if (bigger == nullptr) return false;
    if (block_ != nullptr) {
      std::memcpy(GlobalLock(bigger), GlobalLock(block_), length_);
      GlobalUnlock(block_);
      GlobalUnlock(bigger);
      GlobalFree(block_);
    }
    block_ = bigger;
    capacity_ = capacity;
  }
  auto* bytes = static_cast<char*>(GlobalLock(block_));
  std::memcpy(bytes + length_, text.data(), text.size());
  length_ += text.size();
  bytes[length_] = '\0';
  GlobalUnlock(block_);
  return true;
}

HRESULT KVCreateGlobalMemDataObject(HGLOBAL block, IDataObject** out, CLIPFORMAT format) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const size_t size = GlobalSize(block);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  if (bytes == nullptr) return E_INVALIDARG;
  std::vector<uint8_t> copy(bytes, bytes + size);
  GlobalUnlock(block);
  // A text block is offered up to its terminating zero, however much room
  // the block has behind it.
  if (format == CF_TEXT) {
    auto zero = std::find(copy.begin(), copy.end(), uint8_t{0});
    copy.erase(zero == copy.end() ? copy.end() : zero + 1, copy.end());
    if (zero == copy.end()) copy.push_back(0);
  }
  *out = new GlobalMemDataObject(std::move(copy), format);
  return S_OK;
}

HRESULT KVCreateClipboardAgent(IDataObject* const* sources, size_t count, IDataObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (count > 0 && sources == nullptr) return E_POINTER;
  std::vector<IDataObject*> list;
  for (size_t i = 0; i < count; ++i)
    if (sources[i] != nullptr) list.push_back(sources[i]);
  *out = new ClipboardAgent(std::move(list));
  return S_OK;
}
