// The class registry (HKEY_CLASSES_ROOT): one key tree per process, kept in
// a file shared by every process that registers or loads modules. The file
// is $KV_REGISTRY unless SetRegistryFile names another; with neither the
// registry lives in memory only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/keystore/key_tree.h"

constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151u);

namespace kv {

// Switches the process to another registry file ("" for a fresh in-memory
// one); the file need not exist yet.
HRESULT SetRegistryFile(const std::string& path);
std::string GetRegistryFile();

// The registry as it stands in its file now, as a copy of one's own.
HRESULT ReadRegistry(KeyTree* out);
// The same without the copy, for readers: a process reads the registry for
// every class it makes, and a copy of a registry with a few modules in it
// costs more than the lookup. The tree a reader holds never changes; a
// change of the registry gives later readers a new one.
HRESULT ReadRegistry(std::shared_ptr<const KeyTree>* out);

// Applies `change` as one transaction: the file is locked, reloaded, changed
// and saved; when `change` fails nothing is written and its error returned.
HRESULT UpdateRegistry(const std::function<HRESULT(KeyTree&)>& change);

// Deletes a key only when nothing is left below it (values do not count).
HRESULT RegistryDeleteKeyIfNoSubkeys(const std::string& path);

// Why the last registry read or write of this thread failed.
std::string LastRegistryError();

}  // namespace kv
