// Byte streams, and one kept in memory.
#pragma once

#include <vector>

#include "platform/com/com.h"

constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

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
};
KV_DEFINE_IID(IStream, "0000000C-0000-0000-C000-000000000046");
inline constexpr IID IID_IStream = IID_OF(IStream);

// A growable stream over bytes in memory, positioned at its start.
HRESULT CreateMemoryStream(const void* data, size_t size, IStream** stream);
