// A storage of named streams in memory for the object-storage tests: what
// the writer put there can be read back as bytes and replaced by damaged
// bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/storage/storage.h"

class MemoryStorage : public IStorage {
 public:
  virtual ~MemoryStorage() = default;
  static ComPtr<MemoryStorage> Make();

  std::vector<uint8_t> Bytes(const std::u16string& name) const;
  void SetBytes(const std::u16string& name, const std::vector<uint8_t>& bytes);
  bool Has(const std::u16string& name) const { return streams_.count(name) != 0; }
  std::vector<std::u16string> Names() const;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT CreateStream(const OLECHAR* name, DWORD, DWORD, DWORD, IStream** out) override;
  HRESULT OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** out) override;
  HRESULT CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage**) override { return E_NOTIMPL; }
  HRESULT OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG**) override { return E_NOTIMPL; }
  HRESULT DestroyElement(const OLECHAR* name) override;
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 0;
  std::map<std::u16string, ComPtr<IStream>> streams_;
};
