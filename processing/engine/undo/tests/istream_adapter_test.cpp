// The COM face of a block stream: its interfaces and count, 32-bit moves,
// and CopyTo in pieces of 1024 bytes that stops at a failing side.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "processing/engine/undo/istream_adapter.h"

namespace {

// A block stream that tells the adapter it went.
struct WatchedStream final : TBlockStream {
  explicit WatchedStream(bool* gone) : gone(gone) {}
  ~WatchedStream() override { *gone = true; }
  HRESULT Read(void*, uint32_t, uint32_t* read) override {
    *read = 0;
    return read_answer;
  }
  bool* gone;
  HRESULT read_answer = S_OK;
};

// A target that records the sizes written and may refuse or take less.
struct TargetStream final : IStream {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    writes.push_back(size);
    if (fail_at_write == writes.size()) {
      *written = 0;
      return STG_E_MEDIUMFULL;
    }
    const ULONG taken = size > take_at_most ? take_at_most : size;
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + taken);
    *written = taken;
    return S_OK;
  }
  HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  std::vector<ULONG> writes;
  std::vector<uint8_t> bytes;
  size_t fail_at_write = 0;  // 1-based; 0 never
  ULONG take_at_most = UINT32_MAX;
};

ComPtr<TIStreamAdapter> MemoryAdapter(size_t filled) {
  ComPtr<TIStreamAdapter> a(new TIStreamAdapter(std::make_unique<TMemBlockStream>(512)));
  std::vector<uint8_t> bytes(filled);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  ULONG written = 0;
  a->Write(bytes.data(), static_cast<ULONG>(filled), &written);
  a->Seek(0, STREAM_SEEK_SET, nullptr);
  return a;
}

TEST(IStreamAdapter, AnswersTheStreamInterfacesAndGoesWithItsLastReference) {
  bool gone = false;
  auto* adapter = new TIStreamAdapter(std::make_unique<WatchedStream>(&gone));
  EXPECT_EQ(adapter->AddRef(), 1u) << "the count starts at 0";
  for (const IID& iid : {IID_IUnknown, IID_OF(ISequentialStream), IID_OF(IStream)}) {
    void* p = nullptr;
    ASSERT_EQ(adapter->QueryInterface(iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IStream*>(adapter));
    adapter->Release();
  }
  void* other = reinterpret_cast<void*>(1);
  constexpr IID kUnrelated = MakeGuid("5d1e0c30-7b42-4e6a-9c53-2f8a01b4cfff");
  EXPECT_EQ(adapter->QueryInterface(kUnrelated, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_FALSE(gone);
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_TRUE(gone) << "the adapter deletes its stream";
}

TEST(IStreamAdapter, SeeksWithTheLowBitsOfTheMoveAndTellsThePosition) {
  auto a = MemoryAdapter(100);
  uint64_t at = 0;
  ASSERT_EQ(a->Seek(-10, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at, 90u);
  ASSERT_EQ(a->Seek((int64_t{1} << 32) + 5, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at, 5u) << "only the low 32 bits move";
  ASSERT_EQ(a->Seek(7, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at, 12u);
  ASSERT_EQ(a->SetSize((uint64_t{1} << 32) + 8), S_OK);
  ASSERT_EQ(a->Seek(0, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(at, 8u);
  STATSTG stat;
  EXPECT_EQ(a->Stat(&stat, 0), E_NOTIMPL);
  EXPECT_EQ(a->Commit(0), E_NOTIMPL);
  EXPECT_EQ(a->Revert(), E_NOTIMPL);
}

TEST(IStreamAdapter, ReadsAndWritesReportTheirCounts) {
  auto a = MemoryAdapter(0);
  const uint8_t data[3] = {1, 2, 3};
  ULONG written = 0;
  ASSERT_EQ(a->Write(data, 3, &written), S_OK);
  EXPECT_EQ(written, 3u);
  a->Seek(1, STREAM_SEEK_SET, nullptr);
  uint8_t back[8] = {};
  ULONG read = 0;
  EXPECT_EQ(a->Read(back, 8, &read), S_OK) << "a short read still answers the stream's S_OK";
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(back[0], 2);
}

TEST(IStreamAdapter, CopyToMovesPiecesOf1024BytesUpToTheCount) {
  auto a = MemoryAdapter(3000);
  TargetStream target;
  uint64_t read = 0, written = 0;
  ASSERT_EQ(a->CopyTo(&target, 5000, &read, &written), S_OK);
  EXPECT_EQ(target.writes, (std::vector<ULONG>{1024, 1024, 952}));
  EXPECT_EQ(read, 3000u);
  EXPECT_EQ(written, 3000u);
  EXPECT_EQ(target.bytes[2999], static_cast<uint8_t>(2999));

  a->Seek(100, STREAM_SEEK_SET, nullptr);
  TargetStream part;
  ASSERT_EQ(a->CopyTo(&part, 1500, &read, &written), S_OK);
  EXPECT_EQ(part.writes, (std::vector<ULONG>{1024, 476}));
  EXPECT_EQ(read, 1500u);
  EXPECT_EQ(part.bytes.front(), 100);
}

TEST(IStreamAdapter, CopyToCountsWhatTheTargetTookAndStopsAtAFailure) {
  auto a = MemoryAdapter(3000);
  TargetStream stingy;
  stingy.take_at_most = 1000;
  uint64_t read = 0, written = 0;
  ASSERT_EQ(a->CopyTo(&stingy, 3000, &read, &written), S_OK);
  EXPECT_EQ(read, 3000u);
  EXPECT_EQ(written, 2952u);

  a->Seek(0, STREAM_SEEK_SET, nullptr);
  TargetStream failing;
  failing.fail_at_write = 2;
  EXPECT_EQ(a->CopyTo(&failing, 3000, &read, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(read, 2048u) << "the refused piece was read";
  EXPECT_EQ(written, 1024u);
  EXPECT_EQ(failing.writes.size(), 2u);
}

TEST(IStreamAdapter, CopyToEndsWithAFailingRead) {
  bool gone = false;
  auto* raw = new WatchedStream(&gone);
  raw->read_answer = STG_E_READFAULT;
  ComPtr<TIStreamAdapter> a(new TIStreamAdapter(std::unique_ptr<TBlockStream>(raw)));
  TargetStream target;
  uint64_t read = 7, written = 7;
  EXPECT_EQ(a->CopyTo(&target, 100, &read, &written), STG_E_READFAULT);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(target.writes.empty());
}

}  // namespace
