/*
 * Counts COM initialisations per thread and keeps one process-wide table of interfaces under
 * numeric cookies. Table objects carry nothing but a reference count; whichever one is called, it
 * works on the same map under the same mutex. Calls into registered objects are made outside that
 * mutex, since they may come back to the table. A static initialiser registers the table's class
 * with the built-in classes, which is how it gets created.
 */
#include "platform/com/apartment.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/com/loader.h"

namespace {

thread_local int t_initialize_count = 0;

struct TableEntry {
  ComPtr<IUnknown> object;  // answered as `iid`
  IID iid;
};

struct Table {
  std::mutex mu;
  // Cookies count up from here: the first registration gets 0x100, the next 0x101. The 0 that a
  // failed registration leaves in the caller's variable is thus not an early cookie.
  DWORD next_cookie = 0x100;
  std::map<DWORD, TableEntry> entries;
};

Table& TheTable() {
  static auto* table = new Table;  // sessions may revoke from static destructors
  return *table;
}

// Every object made of the class answers the process's one table.
class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_OF(IGlobalInterfaceTable)) return E_NOINTERFACE;
    *ppv = static_cast<IGlobalInterfaceTable*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override {
    if (cookie == nullptr) return E_POINTER;
    *cookie = 0;
    if (object == nullptr) return E_INVALIDARG;
    ComPtr<IUnknown> held;
    // Asks for the interface before taking the lock. The entry keeps the pointer obtained here, so
    // the table owns a reference of its own.
    if (FAILED(object->QueryInterface(riid, held.AsVoidOut())) || !held) return E_INVALIDARG;
    Table& table = TheTable();
    std::lock_guard lock(table.mu);
    *cookie = table.next_cookie++;
    table.entries.emplace(*cookie, TableEntry{std::move(held), riid});
    return S_OK;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    // Declared before the lock guard and so destroyed after it; swapping the two would run the
    // last Release with the mutex held.
    ComPtr<IUnknown> released;  // let go outside the lock: its destructor may use the table
    Table& table = TheTable();
    std::lock_guard lock(table.mu);
    auto it = table.entries.find(cookie);
    if (it == table.entries.end()) return E_INVALIDARG;
    released = std::move(it->second.object);
    table.entries.erase(it);
    return S_OK;
  }

  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    ComPtr<IUnknown> object;
    {
      Table& table = TheTable();
      std::lock_guard lock(table.mu);
      auto it = table.entries.find(cookie);
      if (it == table.entries.end()) return E_INVALIDARG;
      // Copying the pointer takes a reference, so the object survives a revoke on another thread
      // between the end of this block and the query below.
      object = it->second.object;
    }
    return object->QueryInterface(riid, ppv);
  }

 private:
  ~GlobalInterfaceTable() = default;
  std::atomic<ULONG> refs_{1};
};

HRESULT CreateGlobalInterfaceTable(REFIID riid, void** ppv) {
  auto* table = new GlobalInterfaceTable;
  const HRESULT hr = table->QueryInterface(riid, ppv);
  // Drops the reference the object was born with. After a successful query the count goes from 2
  // to 1, the caller's; after a failed one it reaches 0 and the object deletes itself.
  table->Release();
  return hr;
}

const bool g_table_registered =
    (kv::RegisterBuiltinClass(CLSID_StdGlobalInterfaceTable, CreateGlobalInterfaceTable), true);

}  // namespace

HRESULT CoInitialize(void*) {
  (void)g_table_registered;
  return t_initialize_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_initialize_count > 0) --t_initialize_count;
}

namespace kv {

int ComInitializeCountOfThisThread() { return t_initialize_count; }

size_t GlobalInterfaceTableSize() {
  Table& table = TheTable();
  std::lock_guard lock(table.mu);
  return table.entries.size();
}

}  // namespace kv
