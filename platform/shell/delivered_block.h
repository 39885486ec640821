// One block of a data object, asked for in global memory, locked while it
// is read and released once when done: what the readers of dropped or
// pasted file lists share. Sizes and offsets read from it are checked
// against size() by the readers.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com/data_object.h"
#include "platform/com/global_memory.h"

class TDeliveredBlock {
 public:
  TDeliveredBlock(IDataObject* data, CLIPFORMAT format) {
    FORMATETC request;
    request.cfFormat = format;
    request.ptd = nullptr;
    request.dwAspect = DVASPECT_CONTENT;
    request.lindex = -1;
    request.tymed = TYMED_HGLOBAL;
    delivered_ = data->GetData(&request, &medium_) == S_OK;
    if (delivered_ && medium_.tymed == TYMED_HGLOBAL) {
      size_ = GlobalSize(medium_.hGlobal);
      bytes_ = static_cast<const uint8_t*>(GlobalLock(medium_.hGlobal));
    }
  }
  TDeliveredBlock(const TDeliveredBlock&) = delete;
  TDeliveredBlock& operator=(const TDeliveredBlock&) = delete;
  ~TDeliveredBlock() {
    if (!delivered_) return;
    if (bytes_ != nullptr) GlobalUnlock(medium_.hGlobal);
    ReleaseStgMedium(&medium_);
  }
  // The data object gave the block and it could be read.
  bool delivered() const { return delivered_ && bytes_ != nullptr; }
  // Null unless the block and its size are known.
  const uint8_t* bytes() const { return size_ != 0 ? bytes_ : nullptr; }
  size_t size() const { return size_; }
  HGLOBAL handle() const { return medium_.hGlobal; }

 private:
  STGMEDIUM medium_;
  bool delivered_ = false;
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

// A little-endian 32-bit number at `p` (no alignment needed).
inline uint32_t ReadBlockU32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}
