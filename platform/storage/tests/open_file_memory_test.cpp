// An open file costs its directory, not its bytes: streams are read from
// the file when asked for, only a stream that changes comes into memory,
// and a commit sends it back to the file.
#include "platform/objcore/heap_in_use.h"
#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

size_t AllocatedBytes() { return kv::HeapInUse(); }

// Bytes allocated since `before`, negative when fewer are.
int64_t Grown(size_t before) { return static_cast<int64_t>(AllocatedBytes()) - static_cast<int64_t>(before); }

constexpr DWORD kOpenRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED;
constexpr int64_t kBig = 4 << 20;
constexpr int64_t kLittle = 256 << 10;  // far more than a directory and its tables take

class OpenFileMemory : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    ComPtr<IStorage> s;
    ASSERT_EQ(StgCreateDocfile(U16(file().string()).c_str(), 0x1012, 0, &s), S_OK);
    ASSERT_EQ(WriteStream(s, "Big", Pattern(kBig, 1)), S_OK);
    ASSERT_EQ(WriteStream(s, "Small", Pattern(3000, 2)), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(s->CreateStorage(u"Sub", 0x1012, 0, 0, &sub), S_OK);
    ASSERT_EQ(WriteStream(sub, "Other", Pattern(kBig / 2, 3)), S_OK);
    ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  }
  std::filesystem::path file() const { return Path("job.kvp"); }
};

TEST_F(OpenFileMemory, StreamsStayInTheFileUntilTheyChangeAndGoBackAtTheCommit) {
  const std::vector<uint8_t> pattern = Pattern(kBig, 1), fresh = Pattern(kBig, 4);
  const size_t before = AllocatedBytes();
  ComPtr<IStorage> s;
  ASSERT_EQ(StgOpenStorage(U16(file().string()).c_str(), nullptr, kOpenRW, nullptr, 0, &s), S_OK);
  EXPECT_LT(Grown(before), kLittle) << "opening";

  // Reading a stream reads the file, a piece at a time.
  ComPtr<IStream> big;
  ASSERT_EQ(s->OpenStream(u"Big", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &big), S_OK);
  std::vector<uint8_t> piece(4096);
  ASSERT_EQ(big->Seek(kBig - 4096, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG got = 0;
  ASSERT_EQ(big->Read(piece.data(), 4096, &got), S_OK);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), pattern.end() - 4096));
  EXPECT_LT(Grown(before), kLittle) << "reading";

  // Changing the small stream brings that one stream into memory.
  ComPtr<IStream> small;
  ASSERT_EQ(s->OpenStream(u"Small", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &small), S_OK);
  ASSERT_EQ(small->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
  ASSERT_EQ(small->Write("tail", 4, nullptr), S_OK);
  EXPECT_LT(Grown(before), kLittle) << "changing a small stream";

  // A new big stream is held in memory until the commit publishes it.
  ASSERT_EQ(WriteStream(s, "New", fresh), S_OK);
  EXPECT_GE(Grown(before), kBig) << "a new stream";
  ASSERT_EQ(s->Commit(STGC_OVERWRITE), S_OK);
  EXPECT_LT(Grown(before), kLittle) << "after the commit";

  // Handles opened before the commit read the new file.
  std::vector<uint8_t> small_now;
  ASSERT_EQ(small->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  small_now.resize(3004);
  ASSERT_EQ(small->Read(small_now.data(), 3004, &got), S_OK);
  std::vector<uint8_t> expected = Pattern(3000, 2);
  expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
  EXPECT_EQ(small_now, expected);
  big.Reset();
  small.Reset();
  s.Reset();

  ComPtr<IStorage> back;
  ASSERT_EQ(StgOpenStorage(U16(file().string()).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                           &back),
            S_OK);
  std::vector<uint8_t> data;
  ASSERT_EQ(ReadStream(back, "Big", &data), S_OK);
  EXPECT_EQ(data, pattern);
  ASSERT_EQ(ReadStream(back, "Small", &data), S_OK);
  EXPECT_EQ(data, expected);
  ASSERT_EQ(ReadStream(back, "New", &data), S_OK);
  EXPECT_EQ(data, fresh);
  ComPtr<IStorage> sub;
  ASSERT_EQ(back->OpenStorage(u"Sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub), S_OK);
  ASSERT_EQ(ReadStream(sub, "Other", &data), S_OK);
  EXPECT_EQ(data, Pattern(kBig / 2, 3));
}

TEST_F(OpenFileMemory, ARevertDropsTheChangedCopiesAndReadsTheFileAgain) {
  ComPtr<IStorage> s;
  ASSERT_EQ(StgOpenStorage(U16(file().string()).c_str(), nullptr, kOpenRW, nullptr, 0, &s), S_OK);
  const size_t opened = AllocatedBytes();
  ASSERT_EQ(WriteStream(s, "Big", Pattern(kBig, 9)), S_OK);
  ComPtr<IStream> big;
  ASSERT_EQ(s->OpenStream(u"Big", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &big), S_OK);
  ASSERT_EQ(big->SetSize(10), S_OK);
  ASSERT_EQ(s->Revert(), S_OK);
  big.Reset();
  EXPECT_LT(Grown(opened), kLittle);
  std::vector<uint8_t> data;
  ASSERT_EQ(ReadStream(s, "Big", &data), S_OK);
  EXPECT_EQ(data, Pattern(kBig, 1));
}

}  // namespace
}  // namespace kv::storage::test
