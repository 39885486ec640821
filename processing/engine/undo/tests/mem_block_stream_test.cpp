// The memory stream of snapshots: blocks appear as positions need them,
// zero-filled; seeks past the end lengthen the stream except from the
// beginning; reads stop at the size and still succeed.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/com/stream.h"
#include "processing/engine/undo/block_stream.h"

namespace {

constexpr uint32_t kBlock = 512;

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

// A stream holding n counting bytes, positioned at `at`.
void Fill(TMemBlockStream& s, uint32_t n, uint32_t at) {
  const auto bytes = Counting(n);
  ASSERT_EQ(s.Write(bytes.data(), n, true), S_OK);
  ASSERT_EQ(s.Seek(static_cast<int32_t>(at), 0), S_OK);
}

struct SeekCase {
  const char* what;
  uint32_t size, position;
  int32_t offset;
  uint32_t origin;
  uint32_t want_position, want_size;
};

const SeekCase kSeeks[] = {
    {"forward from the position of an empty stream lengthens it", 0, 0, 1000, 1, 1000, 1000},
    {"past the end from the end lengthens the stream", 100, 0, 10, 2, 110, 110},
    {"past the end from the beginning stops at the end", 100, 0, 500, 0, 100, 100},
    {"before the beginning from the beginning stops at 0", 100, 50, -5, 0, 0, 100},
    {"before the beginning from the position stops at 0", 100, 50, -80, 1, 0, 100},
    {"before the beginning from the end stops at 0", 100, 50, -300, 2, 0, 100},
    {"back from the end", 100, 0, -30, 2, 70, 100},
    {"within the stream from the position", 100, 40, 20, 1, 60, 100},
};

TEST(MemBlockStream, SeeksFollowTheTable) {
  for (const SeekCase& c : kSeeks) {
    TMemBlockStream s(kBlock);
    Fill(s, c.size, c.position);
    EXPECT_EQ(s.Seek(c.offset, c.origin), S_OK) << c.what;
    EXPECT_EQ(s.Tell(), c.want_position) << c.what;
    EXPECT_EQ(s.Size(), c.want_size) << c.what;
  }
}

TEST(MemBlockStream, WritingAfterASeekPastTheEndFillsTheGapWithZeroBlocks) {
  TMemBlockStream s(kBlock);
  ASSERT_EQ(s.Seek(1000, 1), S_OK);
  EXPECT_EQ(s.BlockCount(), 0u) << "a seek allocates nothing";
  const uint8_t byte = 0xAB;
  ASSERT_EQ(s.Write(&byte, 1, true), S_OK);
  EXPECT_EQ(s.BlockCount(), 2u);
  EXPECT_EQ(s.Size(), 1001u);
  std::vector<uint8_t> back(1001, 0xFF);
  uint32_t read = 0;
  ASSERT_EQ(s.Seek(0, 0), S_OK);
  ASSERT_EQ(s.Read(back.data(), 1001, &read), S_OK);
  ASSERT_EQ(read, 1001u);
  EXPECT_EQ(std::count(back.begin(), back.begin() + 1000, 0), 1000);
  EXPECT_EQ(back[1000], 0xAB);
}

struct ReadCase {
  uint32_t at, want, expect_read;
};

TEST(MemBlockStream, ReadsCrossBlocksAndStopAtTheSize) {
  const auto bytes = Counting(1000);
  for (const ReadCase& c : {ReadCase{400, 600, 600}, ReadCase{900, 600, 100}, ReadCase{1000, 10, 0},
                            ReadCase{0, 1000, 1000}, ReadCase{511, 2, 2}}) {
    TMemBlockStream s(kBlock);
    Fill(s, 1000, c.at);
    std::vector<uint8_t> got(c.want);
    uint32_t read = 12345;
    EXPECT_EQ(s.Read(got.data(), c.want, &read), S_OK) << "at " << c.at;
    ASSERT_EQ(read, c.expect_read) << "at " << c.at;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + read, bytes.begin() + c.at)) << "at " << c.at;
    EXPECT_EQ(s.Tell(), c.at + read);
  }
}

TEST(MemBlockStream, ReadingWhatASeekAddedReadsZeros) {
  TMemBlockStream s(kBlock);
  Fill(s, 10, 0);
  ASSERT_EQ(s.Seek(2000, 2), S_OK);  // size 2010, blocks for 10 bytes only
  ASSERT_EQ(s.Seek(5, 0), S_OK);
  std::vector<uint8_t> got(2005, 0xFF);
  uint32_t read = 0;
  ASSERT_EQ(s.Read(got.data(), 2005, &read), S_OK);
  ASSERT_EQ(read, 2005u);
  EXPECT_EQ(got[4], 10);
  EXPECT_EQ(std::count(got.begin() + 5, got.end(), 0), 2000);
}

TEST(MemBlockStream, WritesSpanBlocksAndOverwriteInPlace) {
  TMemBlockStream s(kBlock);
  const auto bytes = Counting(1500);
  ASSERT_EQ(s.Write(bytes.data(), 1500, true), S_OK);
  EXPECT_EQ(s.BlockCount(), 3u);
  const uint8_t patch[4] = {9, 9, 9, 9};
  ASSERT_EQ(s.Seek(510, 0), S_OK);
  ASSERT_EQ(s.Write(patch, 4, true), S_OK);
  EXPECT_EQ(s.Size(), 1500u) << "overwriting keeps the size";
  EXPECT_EQ(s.Tell(), 514u);
  std::vector<uint8_t> got(1500);
  uint32_t read = 0;
  s.Seek(0, 0);
  s.Read(got.data(), 1500, &read);
  std::vector<uint8_t> want = bytes;
  std::fill(want.begin() + 510, want.begin() + 514, 9);
  EXPECT_EQ(got, want);
}

TEST(MemBlockStream, SetSizeMovesAPositionPastItAndKeepsTheBlocks) {
  TMemBlockStream s(kBlock);
  Fill(s, 1000, 800);
  ASSERT_EQ(s.SetSize(600), S_OK);
  EXPECT_EQ(s.Size(), 600u);
  EXPECT_EQ(s.Tell(), 600u);
  EXPECT_EQ(s.BlockCount(), 2u);
  ASSERT_EQ(s.SetSize(700), S_OK);
  EXPECT_EQ(s.Tell(), 600u) << "a position before the size stays";
  // The blocks were kept, so growing the size again shows their old bytes.
  uint8_t b = 0;
  uint32_t read = 0;
  ASSERT_EQ(s.Read(&b, 1, &read), S_OK);
  EXPECT_EQ(b, Counting(1000)[600]);
}

TEST(MemBlockStream, NothingPassesFourGibibytes) {
  TMemBlockStream s(kBlock);
  ASSERT_EQ(s.Seek(INT32_MAX, 1), S_OK);
  ASSERT_EQ(s.Seek(INT32_MAX, 1), S_OK);
  EXPECT_EQ(s.Tell(), 0xFFFFFFFEu);
  EXPECT_EQ(s.Seek(2, 1), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s.Tell(), 0xFFFFFFFEu);
  const uint8_t two[2] = {1, 2};
  EXPECT_EQ(s.Write(two, 2, true), STG_E_MEDIUMFULL);
  EXPECT_EQ(s.Size(), 0xFFFFFFFEu);
  EXPECT_EQ(s.BlockCount(), 0u);
}

TEST(BlockStream, TheBaseAnswersNotImplemented) {
  TBlockStream s;
  uint8_t b = 0;
  uint32_t n = 0;
  EXPECT_EQ(s.Write(&b, 1, true), E_NOTIMPL);
  EXPECT_EQ(s.Read(&b, 1, &n), E_NOTIMPL);
  EXPECT_EQ(s.SetSize(1), E_NOTIMPL);
  EXPECT_EQ(s.Seek(0, 0), E_NOTIMPL);
  EXPECT_EQ(s.Tell(), 0u);
}

}  // namespace
