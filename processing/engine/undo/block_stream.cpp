#include "processing/engine/undo/block_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/stream.h"

TMemBlockStream::TMemBlockStream(uint32_t block_size) : block_size_(block_size == 0 ? 1 : block_size) {}

HRESULT TMemBlockStream::Reach(size_t index) {
  while (blocks_.size() <= index) {
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[block_size_]());
    if (!block) return E_OUTOFMEMORY;
    blocks_.push_back(std::move(block));
  }
  return S_OK;
}

HRESULT TMemBlockStream::Write(const void* data, uint32_t count, bool) {
  if (count == 0) return S_OK;
  if (data == nullptr) return E_POINTER;
  if (count > UINT32_MAX - position_) return STG_E_MEDIUMFULL;
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const uint32_t block = position_ / block_size_, offset = position_ % block_size_;
    if (HRESULT hr = Reach(block); FAILED(hr)) return hr;
    const uint32_t n = std::min(count, block_size_ - offset);
    std::memcpy(blocks_[block].get() + offset, from, n);
    from += n;
    count -= n;
    position_ += n;
    if (position_ > size_) size_ = position_;
  }
  return S_OK;
}

HRESULT TMemBlockStream::Read(void* buffer, uint32_t count, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (count == 0) return S_OK;
  if (buffer == nullptr) return E_POINTER;
  uint8_t* to = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (position_ < size_ && done < count) {
    const uint32_t block = position_ / block_size_, offset = position_ % block_size_;
    // A seek may have made the stream longer than its blocks.
    if (HRESULT hr = Reach(block); FAILED(hr)) return hr;
    const uint32_t n = std::min({count - done, block_size_ - offset, size_ - position_});
    std::memcpy(to + done, blocks_[block].get() + offset, n);
    done += n;
    position_ += n;
    if (read != nullptr) *read = done;
  }
  return S_OK;
}

HRESULT TMemBlockStream::SetSize(uint32_t size) {
  size_ = size;
  if (position_ >= size) position_ = size;
  return S_OK;
}

HRESULT TMemBlockStream::Seek(int32_t offset, uint32_t origin) {
  int64_t to = 0;
  switch (origin) {
    case 0:
      position_ = static_cast<uint32_t>(std::clamp<int64_t>(offset, 0, size_));
      return S_OK;
    case 1: to = int64_t{position_} + offset; break;
    case 2: to = int64_t{size_} + offset; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  if (to < 0) to = 0;
  if (to > UINT32_MAX) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint32_t>(to);
  if (position_ > size_) size_ = position_;
  return S_OK;
}
