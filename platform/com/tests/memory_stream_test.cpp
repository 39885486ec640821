/*
 * Checks the memory-backed IStream and the release of an STGMEDIUM through their public calls. The
 * stream cases move one cursor through reads, seeks, writes and resizes, so an expected position
 * depends on the calls before it. The medium case uses a stream merely as an owner whose reference
 * count can be watched.
 */
#include <gtest/gtest.h>

#include "platform/com/data_object.h"
#include "platform/com/memory.h"
#include "platform/com/stream.h"

TEST(MemoryStream, ReadsWritesAndSeeksLikeAFile) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream("abcdef", 6, &s), S_OK);
  char buf[8] = {};
  ULONG n = 0;
  EXPECT_EQ(s->Read(buf, 4, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "abcd");
  EXPECT_EQ(s->Read(buf, 4, &n), S_FALSE);  // only two left
  EXPECT_EQ(std::string(buf, n), "ef");
  uint64_t pos = 0;
  EXPECT_EQ(s->Seek(2, STREAM_SEEK_END, &pos), S_OK);  // past the end: a write fills the gap
  EXPECT_EQ(pos, 8u);
  // The cursor stands at 8, so this write makes the size 9. Going back 3 lands on 6, and the read
  // returns the two gap bytes as zeros, then the Z.
  EXPECT_EQ(s->Write("Z", 1, &n), S_OK);
  EXPECT_EQ(s->Seek(-3, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(s->Read(buf, 3, &n), S_OK);
  EXPECT_EQ(std::string(buf, 3), std::string("\0\0Z", 3));
  EXPECT_EQ(s->Seek(-100, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->SetSize(1), S_OK);
  EXPECT_EQ(s->Seek(0, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 1u);
}

TEST(StgMedium, ReleaseFreesTheFileNameOrReleasesTheOwner) {
  STGMEDIUM m;
  m.tymed = TYMED_FILE;
  m.lpszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(8 * sizeof(OLECHAR)));
  ReleaseStgMedium(&m);  // a leak here fails the sanitizer build
  EXPECT_EQ(m.tymed, static_cast<DWORD>(TYMED_NULL));
  EXPECT_EQ(m.lpszFileName, nullptr);

  ComPtr<IStream> owner;
  ASSERT_EQ(CreateMemoryStream(nullptr, 0, &owner), S_OK);
  // This extra reference is the one ReleaseStgMedium gives up: the count goes 1, 2, 1, so the
  // probing AddRef below returns 2.
  owner->AddRef();
  m.tymed = TYMED_HGLOBAL;
  m.hGlobal = reinterpret_cast<HGLOBAL>(0x1);  // owned by pUnkForRelease, never freed here
  m.pUnkForRelease = owner.Get();
  ReleaseStgMedium(&m);
  EXPECT_EQ(owner->AddRef(), 2u);
  owner->Release();
}

TEST(MemoryStream, StatTellsTheSizeAndNoName) {
  ComPtr<IStream> s;
  ASSERT_EQ(CreateMemoryStream("abc", 3, &s), S_OK);
  ASSERT_EQ(s->SetSize(10), S_OK);
  STATSTG st;
  // Starts non-null so that the null seen later must have been written by Stat.
  st.pwcsName = reinterpret_cast<LPOLESTR>(1);
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 10u);
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(s->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
}
