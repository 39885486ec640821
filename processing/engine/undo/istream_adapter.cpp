#include "processing/engine/undo/istream_adapter.h"

#include <algorithm>

TIStreamAdapter::TIStreamAdapter(std::unique_ptr<TBlockStream> stream) : stream_(std::move(stream)) {}

HRESULT TIStreamAdapter::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid != IID_IUnknown && iid != IID_OF(ISequentialStream) && iid != IID_OF(IStream)) return E_NOINTERFACE;
  *ppv = static_cast<IStream*>(this);
  AddRef();
  return S_OK;
}

ULONG TIStreamAdapter::AddRef() { return ++refs_; }

ULONG TIStreamAdapter::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT TIStreamAdapter::Read(void* data, ULONG size, ULONG* read) {
  uint32_t got = 0;
  HRESULT hr = stream_->Read(data, size, &got);
  if (read != nullptr) *read = got;
  return hr;
}

HRESULT TIStreamAdapter::Write(const void* data, ULONG size, ULONG* written) {
  HRESULT hr = stream_->Write(data, size, true);
  if (written != nullptr) *written = SUCCEEDED(hr) ? size : 0;
  return hr;
}

HRESULT TIStreamAdapter::Seek(int64_t move, DWORD origin, uint64_t* new_position) {
  const uint32_t from = origin == STREAM_SEEK_END ? 2 : origin == STREAM_SEEK_CUR ? 1 : 0;
  HRESULT hr = stream_->Seek(static_cast<int32_t>(static_cast<uint32_t>(move)), from);
  if (new_position != nullptr) *new_position = stream_->Tell();
  return hr;
}

HRESULT TIStreamAdapter::SetSize(uint64_t size) { return stream_->SetSize(static_cast<uint32_t>(size)); }

HRESULT TIStreamAdapter::CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) {
  if (target == nullptr) return E_POINTER;
  constexpr uint32_t kPiece = 1024;
  uint8_t piece[kPiece];
  uint64_t total_read = 0, total_written = 0;
  HRESULT hr = S_OK;
  while (total_read < count) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kPiece, count - total_read));
    ULONG got = 0;
    if (FAILED(hr = Read(piece, want, &got)) || got == 0) break;
    ULONG put = 0;
    hr = target->Write(piece, got, &put);
    total_read += got;
    total_written += put;
    if (FAILED(hr)) break;
  }
  if (read != nullptr) *read = total_read;
  if (written != nullptr) *written = total_written;
  return FAILED(hr) ? hr : S_OK;
}
