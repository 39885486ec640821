// Streams and sub-storages: creating, opening, listing and removing them.
#include "platform/com/memory.h"
#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

constexpr DWORD kCreateRW = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;  // 0x1012
constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;                // 0x10

class StorageElements : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    ASSERT_EQ(StgCreateDocfile(U16(Path("a.kvp").string()).c_str(), kCreateRW, 0, &root_), S_OK);
  }
  // Holds a.kvp exclusively for the whole test, so a test that reopens the file must commit and
  // then reset this first.
  ComPtr<IStorage> root_;
};

TEST_F(StorageElements, StreamsAndSubStoragesRoundTripThroughTheFile) {
  ASSERT_EQ(WriteStream(root_, "Source Handles", std::vector<uint8_t>(16, 0)), S_OK);
  ASSERT_EQ(WriteStream(root_, "Changed Objects", std::vector<uint8_t>(4, 0)), S_OK);
  ASSERT_EQ(WriteStream(root_, "Empty", {}), S_OK);
  ComPtr<IStorage> objects;
  ASSERT_EQ(root_->CreateStorage(u"Objects", kCreateRW, 0, 0, &objects), S_OK);
  // In the compound file format streams under 4096 bytes live in the mini stream, so the 16, 4 and
  // 100 byte streams take one path and 70000 bytes the other. ReadStream needs 18 reads to get it
  // back: 17 full chunks make 69632 bytes, and 368 remain.
  ASSERT_EQ(WriteStream(objects, "Big", Pattern(70000, 1)), S_OK);
  ComPtr<IStorage> inner;
  ASSERT_EQ(objects->CreateStorage(u"Inner", kCreateRW, 0, 0, &inner), S_OK);
  ASSERT_EQ(WriteStream(inner, "Small", Pattern(100, 2)), S_OK);
  // Only the root is committed. The sub-storages were created without STGM_TRANSACTED, so their
  // contents must go out with it.
  ASSERT_EQ(root_->Commit(STGC_OVERWRITE), S_OK);
  // objects and inner still point into the old tree at the reopening below, so letting go of the
  // root must be enough to free the file.
  root_.Reset();

  ComPtr<IStorage> back;
  ASSERT_EQ(StgOpenStorage(U16(Path("a.kvp").string()).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                           nullptr, 0, &back),
            S_OK);
  std::vector<Listed> top = List(back);
  // Sorted by name so that the comparison does not depend on the enumeration order.
  std::sort(top.begin(), top.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(top, (std::vector<Listed>{{"Changed Objects", STGTY_STREAM, 4},
                                      {"Empty", STGTY_STREAM, 0},
                                      {"Objects", STGTY_STORAGE, 0},
                                      {"Source Handles", STGTY_STREAM, 16}}));
  std::vector<uint8_t> data;
  ASSERT_EQ(back->OpenStorage(u"Objects", nullptr, kReadExclusive, nullptr, 0, &objects), S_OK);
  ASSERT_EQ(ReadStream(objects, "Big", &data), S_OK);
  EXPECT_EQ(data, Pattern(70000, 1));
  ASSERT_EQ(objects->OpenStorage(u"Inner", nullptr, kReadExclusive, nullptr, 0, &inner), S_OK);
  ASSERT_EQ(ReadStream(inner, "Small", &data), S_OK);
  EXPECT_EQ(data, Pattern(100, 2));
}

TEST_F(StorageElements, CreatingAndOpeningAnswerTheStorageCodes) {
  ASSERT_EQ(WriteStream(root_, "S", Bytes("x")), S_OK);
  ComPtr<IStream> stream;
  ComPtr<IStorage> sub;
  // Without STGM_CREATE an existing element is an error instead of being replaced.
  const DWORD kFailIfThere = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
  EXPECT_EQ(root_->CreateStream(u"S", kFailIfThere, 0, 0, &stream), STG_E_FILEALREADYEXISTS);
  // Names collide whatever their letter case, so "s" meets the existing "S".
  EXPECT_EQ(root_->CreateStream(u"s", kFailIfThere, 0, 0, &stream), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(root_->OpenStream(u"Missing", nullptr, kReadExclusive, 0, &stream), STG_E_FILENOTFOUND);
  // "S" exists, but as a stream; asking for it as a storage counts as not found.
  EXPECT_EQ(root_->OpenStorage(u"S", nullptr, kReadExclusive, nullptr, 0, &sub), STG_E_FILENOTFOUND);
  // This name has 32 characters, one over the limit; the 31-character name further down is the
  // longest that passes.
  EXPECT_EQ(root_->CreateStream(u"This name is longer than 31 chrs", kCreateRW, 0, 0, &stream), STG_E_INVALIDNAME);
  EXPECT_EQ(root_->CreateStream(u"a/b", kCreateRW, 0, 0, &stream), STG_E_INVALIDNAME);
  EXPECT_EQ(root_->CreateStream(u"", kCreateRW, 0, 0, &stream), STG_E_INVALIDNAME);
  // Elements inside a file must be opened exclusively, unlike the file itself.
  EXPECT_EQ(root_->CreateStream(u"Shared", STGM_CREATE | STGM_SHARE_DENY_NONE | STGM_READWRITE, 0, 0, &stream),
            STG_E_INVALIDFLAG);
  // Checked before the first successful call, so it covers each failed stream call above: none may
  // leave a pointer behind.
  EXPECT_FALSE(stream);
  EXPECT_EQ(root_->CreateStream(u"This name has exactly 31 chars.", kCreateRW, 0, 0, &stream), S_OK);
  // A stream opened for reading cannot write.
  ASSERT_EQ(root_->OpenStream(u"S", nullptr, kReadExclusive, 0, &stream), S_OK);
  EXPECT_EQ(stream->Write("y", 1, nullptr), STG_E_ACCESSDENIED);
}

TEST_F(StorageElements, StreamsReadWriteSeekAndResize) {
  ComPtr<IStream> s;
  ASSERT_EQ(root_->CreateStream(u"S", kCreateRW, 0, 0, &s), S_OK);
  ASSERT_EQ(s->Write("hello", 5, nullptr), S_OK);
  uint64_t pos = 0;
  ASSERT_EQ(s->Seek(8, STREAM_SEEK_SET, &pos), S_OK);
  ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);  // the gap reads as zeros
  char buf[16] = {};
  ULONG got = 0;
  ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  // Asks for 16 bytes where 9 exist: five of "hello", three of the gap at 5 to 7, and the "!"
  // written at 8. A short read answers S_FALSE, which is still a success code.
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_FALSE);
  EXPECT_EQ(got, 9u);
  // The explicit length is needed because the literal contains null characters, at which a plain C
  // string would end.
  EXPECT_EQ(std::string(buf, 9), std::string("hello\0\0\0!", 9));
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->SetSize(2), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(Utf16ToUtf8(st.pwcsName), "S");
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 2u);
  // STATFLAG_DEFAULT returns the name in memory that the caller must free.
  CoTaskMemFree(st.pwcsName);
}

TEST_F(StorageElements, DestroyedElementsAreGoneAndTheirOpenHandlesFail) {
  ComPtr<IStorage> sub;
  ASSERT_EQ(root_->CreateStorage(u"Sub", kCreateRW, 0, 0, &sub), S_OK);
  ComPtr<IStream> inner;
  ASSERT_EQ(sub->CreateStream(u"Inner", kCreateRW, 0, 0, &inner), S_OK);
  ASSERT_EQ(WriteStream(root_, "Keep", Bytes("k")), S_OK);
  // Removed as "sub" though created as "Sub": removal ignores letter case too.
  ASSERT_EQ(root_->DestroyElement(u"sub"), S_OK);
  EXPECT_EQ(root_->DestroyElement(u"Sub"), STG_E_FILENOTFOUND);
  // The references keep both objects alive after the removal, so calls on them must answer an
  // error code. The stream lies one level below the destroyed storage, which shows that the whole
  // subtree is cut off.
  EXPECT_EQ(inner->Write("x", 1, nullptr), STG_E_REVERTED);
  ComPtr<IStream> s;
  EXPECT_EQ(sub->CreateStream(u"More", kCreateRW, 0, 0, &s), STG_E_REVERTED);
  EXPECT_EQ(List(root_), (std::vector<Listed>{{"Keep", STGTY_STREAM, 1}}));
}

TEST_F(StorageElements, EnumeratorStepsSkipsAndClones) {
  for (const char* n : {"A", "B", "C"}) ASSERT_EQ(WriteStream(root_, n, Bytes(n)), S_OK);
  ComPtr<IEnumSTATSTG> e;
  ASSERT_EQ(root_->EnumElements(0, nullptr, 0, &e), S_OK);
  ASSERT_EQ(e->Skip(1), S_OK);
  ComPtr<IEnumSTATSTG> copy;
  // The clone takes over the position, so it starts at "B" and has two items left: asking for
  // three gives S_FALSE and a count of 2.
  ASSERT_EQ(e->Clone(&copy), S_OK);
  STATSTG items[3];
  ULONG got = 0;
  EXPECT_EQ(copy->Next(3, items, &got), S_FALSE);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(Utf16ToUtf8(items[0].pwcsName), "B");
  // Only the first `got` entries were filled in, so only their names may be freed.
  for (ULONG i = 0; i < got; ++i) CoTaskMemFree(items[i].pwcsName);
  // Skipping past the end answers S_FALSE as well, and Reset then goes back to "A".
  EXPECT_EQ(e->Skip(5), S_FALSE);
  ASSERT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Next(1, items, &got), S_OK);
  EXPECT_EQ(Utf16ToUtf8(items[0].pwcsName), "A");
  CoTaskMemFree(items[0].pwcsName);
}

TEST_F(StorageElements, AReadOnlyFileRefusesEveryChange) {
  ASSERT_EQ(WriteStream(root_, "S", Bytes("x")), S_OK);
  ASSERT_EQ(root_->Commit(STGC_OVERWRITE), S_OK);
  root_.Reset();
  ComPtr<IStorage> ro;
  // STGM_TRANSACTED would normally hold changes back until a commit; with STGM_READ each change
  // must be refused at the call itself, and so must the commit.
  ASSERT_EQ(StgOpenStorage(U16(Path("a.kvp").string()).c_str(), nullptr,
                           STGM_READ | STGM_SHARE_DENY_WRITE | STGM_TRANSACTED, nullptr, 0, &ro),
            S_OK);
  ComPtr<IStream> s;
  EXPECT_EQ(ro->CreateStream(u"New", kCreateRW, 0, 0, &s), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->OpenStream(u"S", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &s), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->DestroyElement(u"S"), STG_E_ACCESSDENIED);
  EXPECT_EQ(ro->Commit(STGC_OVERWRITE), STG_E_ACCESSDENIED);
}

}  // namespace
}  // namespace kv::storage::test
