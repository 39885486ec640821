#include "platform/framework/objstore/tests/memory_storage.h"

ComPtr<MemoryStorage> MemoryStorage::Make() { return ComPtr<MemoryStorage>(new MemoryStorage); }

HRESULT MemoryStorage::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(iid == IID_IUnknown) && !(iid == IID_OF(IStorage))) return E_NOINTERFACE;
  *ppv = static_cast<IStorage*>(this);
  AddRef();
  return S_OK;
}

ULONG MemoryStorage::Release() {
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

HRESULT MemoryStorage::CreateStream(const OLECHAR* name, DWORD, DWORD, DWORD, IStream** out) {
  ComPtr<IStream> s;
  HRESULT hr = CreateMemoryStream(nullptr, 0, &s);
  if (FAILED(hr)) return hr;
  streams_[name] = s;
  *out = s.Detach();
  return S_OK;
}

HRESULT MemoryStorage::OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** out) {
  *out = nullptr;
  auto it = streams_.find(name);
  if (it == streams_.end()) return STG_E_FILENOTFOUND;
  it->second->Seek(0, STREAM_SEEK_SET, nullptr);
  *out = it->second.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT MemoryStorage::DestroyElement(const OLECHAR* name) {
  return streams_.erase(name) != 0 ? S_OK : STG_E_FILENOTFOUND;
}

std::vector<uint8_t> MemoryStorage::Bytes(const std::u16string& name) const {
  std::vector<uint8_t> bytes;
  auto it = streams_.find(name);
  if (it == streams_.end()) return bytes;
  it->second->Seek(0, STREAM_SEEK_SET, nullptr);
  uint8_t chunk[4096];
  ULONG got = 0;
  do {
    it->second->Read(chunk, sizeof chunk, &got);
    bytes.insert(bytes.end(), chunk, chunk + got);
  } while (got == sizeof chunk);
  return bytes;
}

void MemoryStorage::SetBytes(const std::u16string& name, const std::vector<uint8_t>& bytes) {
  ComPtr<IStream> s;
  CreateMemoryStream(bytes.data(), bytes.size(), &s);
  streams_[name] = s;
}

std::vector<std::u16string> MemoryStorage::Names() const {
  std::vector<std::u16string> names;
  for (auto& [name, s] : streams_) names.push_back(name);
  return names;
}
