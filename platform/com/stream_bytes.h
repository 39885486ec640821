// The byte-vector side of a stream: reading, writing, seeking and resizing
// at a position, as every in-memory IStream does it. Callers add their own
// locking and access checks around these.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "platform/com/stream.h"

namespace kv {

inline HRESULT ReadStreamBytes(const std::vector<uint8_t>& bytes, size_t& pos, void* data, ULONG size, ULONG* read) {
  if (!data && size) return STG_E_INVALIDPOINTER;
  const size_t avail = pos < bytes.size() ? bytes.size() - pos : 0;
  const size_t n = size < avail ? size : avail;
  if (n) std::memcpy(data, bytes.data() + pos, n);
  pos += n;
  if (read) *read = static_cast<ULONG>(n);
  return n == size ? S_OK : S_FALSE;
}

inline HRESULT WriteStreamBytes(std::vector<uint8_t>& bytes, size_t& pos, const void* data, ULONG size,
                                ULONG* written) {
  if (!data && size) return STG_E_INVALIDPOINTER;
  try {
    if (pos + size > bytes.size()) bytes.resize(pos + size);  // a gap after a seek reads as zeros
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;  // memory, not a disk, is what the stream lacks
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
  if (size) std::memcpy(bytes.data() + pos, data, size);
  pos += size;
  if (written) *written = size;
  return S_OK;
}

inline HRESULT SeekStreamBytes(const std::vector<uint8_t>& bytes, size_t& pos, int64_t move, DWORD origin,
                               uint64_t* new_position) {
  int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(pos); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(bytes.size()); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return STG_E_INVALIDFUNCTION;
  pos = static_cast<size_t>(base + move);
  if (new_position) *new_position = pos;
  return S_OK;
}

inline HRESULT ResizeStreamBytes(std::vector<uint8_t>& bytes, uint64_t size) {
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

}  // namespace kv
