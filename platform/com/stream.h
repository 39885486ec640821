// Byte streams, and one kept in memory.
#pragma once

#include <vector>

#include "platform/com/com.h"

constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

// What Stat tells of a stream or storage.
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;  // leave pwcsName null

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct STATSTG {
  LPOLESTR pwcsName = nullptr;  // task memory, freed by the receiver
  DWORD type = 0;
  uint64_t cbSize = 0;
  FILETIME mtime, ctime, atime;
  DWORD grfMode = 0;
  DWORD grfLocksSupported = 0;
  CLSID clsid{};
  DWORD grfStateBits = 0;
  DWORD reserved = 0;
};

struct ISequentialStream : IUnknown {
  // S_FALSE when fewer bytes than asked for were left.
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;
};
KV_DEFINE_IID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct IStream : ISequentialStream {
  virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  // The stream's type and size, and its name unless STATFLAG_NONAME; a
  // stream without a name (one in memory) answers a null name.
  virtual HRESULT Stat(STATSTG* stat, DWORD flag) = 0;
};
KV_DEFINE_IID(IStream, "0000000C-0000-0000-C000-000000000046");
inline constexpr IID IID_IStream = IID_OF(IStream);

// A growable stream over bytes in memory, positioned at its start.
HRESULT CreateMemoryStream(const void* data, size_t size, IStream** stream);
