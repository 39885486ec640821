// The streams that hold a processing run's snapshots in memory: a stream
// of the module's own (32-bit sizes and positions) and the one kept in
// blocks of a fixed size, which grows without moving what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com.h"

class TBlockStream {
 public:
  virtual ~TBlockStream() = default;
  virtual HRESULT Write(const void* data, uint32_t count, bool flush) {
    (void)data, (void)count, (void)flush;
    return E_NOTIMPL;
  }
  // Reads up to count bytes at the position; read gets how many.
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) {
    (void)buffer, (void)count, (void)read;
    return E_NOTIMPL;
  }
  virtual HRESULT SetSize(uint32_t size) {
    (void)size;
    return E_NOTIMPL;
  }
  // origin: 0 the beginning, 1 the position, 2 the end.
  virtual HRESULT Seek(int32_t offset, uint32_t origin) {
    (void)offset, (void)origin;
    return E_NOTIMPL;
  }
  virtual uint32_t Tell() { return 0; }
};

// Blocks are allocated filled with zeros and kept until the stream goes, so
// bytes a seek skipped read as zeros. A seek past the end (from the
// position or the end) makes the stream that long; from the beginning it
// stops at the end. Writes and seeks that would pass 4 GiB are refused
// (STG_E_MEDIUMFULL, STG_E_INVALIDFUNCTION) and change nothing.
class TMemBlockStream final : public TBlockStream {
 public:
  explicit TMemBlockStream(uint32_t block_size);
  TMemBlockStream(const TMemBlockStream&) = delete;
  TMemBlockStream& operator=(const TMemBlockStream&) = delete;

  HRESULT Write(const void* data, uint32_t count, bool flush) override;
  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override;
  HRESULT SetSize(uint32_t size) override;
  HRESULT Seek(int32_t offset, uint32_t origin) override;
  uint32_t Tell() override { return position_; }

  uint32_t Size() const { return size_; }
  size_t BlockCount() const { return blocks_.size(); }

 private:
  // Appends zero-filled blocks until block `index` exists.
  HRESULT Reach(size_t index);

  uint32_t block_size_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint32_t size_ = 0;
  uint32_t position_ = 0;
};
