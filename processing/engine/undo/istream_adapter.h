// A COM stream over one of the module's block streams, which it owns: how
// a snapshot kept in memory is handed to the framework. Lengths and
// offsets are 32-bit: the low 32 bits of a 64-bit move or size are used.
#pragma once

#include <atomic>
#include <memory>

#include "platform/com/stream.h"
#include "processing/engine/undo/block_stream.h"

class TIStreamAdapter final : public IStream {
 public:
  // The count starts at 0: the first AddRef (or QueryInterface) is the
  // caller's reference.
  explicit TIStreamAdapter(std::unique_ptr<TBlockStream> stream);
  TIStreamAdapter(const TIStreamAdapter&) = delete;
  TIStreamAdapter& operator=(const TIStreamAdapter&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // The stream's answer; read gets the count read.
  HRESULT Read(void* data, ULONG size, ULONG* read) override;
  // Written with the flush flag; written gets the count asked for when the
  // stream took it, 0 when it refused.
  HRESULT Write(const void* data, ULONG size, ULONG* written) override;
  // new_position gets the stream's position.
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override;
  HRESULT SetSize(uint64_t size) override;
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

  // Copies up to count bytes from the position into target, 1024 at a
  // time, until count bytes went or nothing is left; the totals read and
  // written go out. A failing read or write ends the copy with its code.
  HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written);

 private:
  ~TIStreamAdapter() = default;
  std::unique_ptr<TBlockStream> stream_;
  std::atomic<uint32_t> refs_{0};
};
