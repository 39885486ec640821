// Compound files (OLE structured storage): storages holding streams and
// further storages. An open file keeps its directory in memory and reads
// stream bytes from the locked file when they are asked for; a stream
// comes into memory only once it is written, until the next commit. Each
// commit rewrites the whole file beside the old one and renames it over.
#pragma once

#include "platform/com/com.h"
#include "platform/com/stream.h"

// Access, sharing and creation bits of a storage or stream mode.
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_FAILIFTHERE = 0x0;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_DIRECT = 0x0;
constexpr DWORD STGM_TRANSACTED = 0x10000;
// Ours, for StgCreateDocfile: a new file is readable and writable by its
// owner alone (0600), for files that hold passwords or messages. Without it
// a new file takes 0666 less the process's umask. A file already there
// keeps its mode either way.
constexpr DWORD STGM_KV_OWNER_ONLY = 0x800000;
// Ours, for StgCreateDocfile: the file is what a process keeps of its own
// work (the remote server's chat history), not what it was asked to
// produce, so a stop that abandons the process's saves
// (kv::storage::AbandonSavesInProgress) neither removes nor refuses its.
constexpr DWORD STGM_KV_KEPT_ON_STOP = 0x1000000;

constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STGC_OVERWRITE = 1;

// Names of elements to leave out when opening; unused by this layer's callers.
using SNB = OLECHAR**;

struct IEnumSTATSTG : IUnknown {
  // S_FALSE when fewer than `count` elements were left.
  virtual HRESULT Next(ULONG count, STATSTG* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** out) = 0;
};
KV_DEFINE_IID(IEnumSTATSTG, "0000000D-0000-0000-C000-000000000046");

struct IStorage : IUnknown {
  virtual HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                               IStream** out) = 0;
  virtual HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                             IStream** out) = 0;
  virtual HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                IStorage** out) = 0;
  virtual HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                              DWORD reserved, IStorage** out) = 0;
  // On the root: publishes the whole file. On a sub-storage: S_OK, its
  // changes are already part of the root's pending state.
  virtual HRESULT Commit(DWORD flags) = 0;
  // On the root: back to the last commit; elements opened before become
  // unusable (STG_E_REVERTED). On a sub-storage: S_OK, nothing else.
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** out) = 0;
  virtual HRESULT DestroyElement(const OLECHAR* name) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flag) = 0;
};
KV_DEFINE_IID(IStorage, "0000000B-0000-0000-C000-000000000046");

// Opens an existing compound file. Sharing is an advisory lock on the file
// between processes: an exclusive holder keeps every other opener out
// (STG_E_SHAREVIOLATION). Transacted or not, changes reach the disk only
// through the root's Commit, which replaces the file atomically.
HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** out);

// Makes a new, empty compound file. With a null name the file gets a fresh
// name in the temporary folder. Nothing on disk changes before the root's
// first Commit; releasing without one leaves any old file as it was.
HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out);
