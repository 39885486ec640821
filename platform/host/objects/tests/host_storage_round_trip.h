// A job written to object storage and read back, as a job file does with
// it, for tests of what survives a save and a load.
#pragma once

#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/tests/memory_storage.h"
#include "platform/host/objects/tests/host_test_support.h"

// Writes `root` and everything it reaches, reads it back into new objects
// (which `fixture` takes apart at the end) and answers the first read
// object of class `wanted`; null when the round trip fails or none is read.
inline ComPtr<IPropertyObject> SaveAndReload(IPropertyObject* root, REFCLSID wanted, THostFixture& fixture) {
  ComPtr<IPropertyObjectSet> roots;
  KVCoCreatePropertyObjectSet(nullptr, &roots);
  roots->insert(root, 0, nullptr, -1);
  auto storage = MemoryStorage::Make();
  uint32_t next = 1;
  if (WriteAllConnectedObjectsToStorage(roots.Get(), storage.Get(), 0, 0, next, 0, 0, nullptr, nullptr, 0) != S_OK)
    return nullptr;
  ComPtr<IPropertyObjectSet> read;
  KVCoCreatePropertyObjectSet(nullptr, &read);
  const HRESULT hr = ReadObjectsFromStorage(read.Get(), nullptr, storage.Get(), 0, nullptr, 0, nullptr, nullptr);
  ComPtr<IPropertyObject> found;
  for (uint32_t i = 0; i < read->count(); ++i) {
    ComPtr<IPropertyObject> o;
    read->get_at(i, &o);
    fixture.Adopt(o.Get());
    if (!found && o->is_CLSID(wanted) == S_OK) found = o;
  }
  return hr == S_OK ? found : nullptr;
}
