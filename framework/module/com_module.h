// The module's COM state: its object map, type-library id and lock count.
// One per module (hidden), so two loaded modules never share it.
#pragma once

#include <atomic>
#include <mutex>

#include "framework/module/object_map.h"
#include "platform/objcore/resources.h"

class CComModule {
 public:
  // Keeps the map and id and starts each row (its start hook with true).
  HRESULT Init(ObjectMapEntry* map, HINSTANCE instance, const GUID& libid);
  // Releases every cached class object and stops each row, in row order.
  void Term();

  int32_t Lock() { return ++locks_; }
  int32_t Unlock() { return --locks_; }
  int32_t GetLockCount() const { return locks_.load(); }

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  HRESULT RegisterServer();
  HRESULT UnregisterServer();

  HINSTANCE GetModuleInstance() const { return instance_; }

 private:
  HRESULT RegisterTypeLibrary();
  // A type library inside the module (resource TYPELIB 1) or beside it.
  bool HasTypeLibrary() const;
  ObjectMapEntry* map_ = nullptr;
  HINSTANCE instance_ = nullptr;
  GUID libid_{};
  std::atomic<int32_t> locks_{0};
  // Serialises the first creation of every row's class object; recursive
  // because a factory's Init may ask its own module for a base class.
  std::recursive_mutex create_mutex_;
};

CComModule& GetComModule();
