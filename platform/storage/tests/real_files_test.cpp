// Compound files written by other programs read as they stand.
#include <fstream>

#include "platform/storage/tests/storage_test_support.h"

namespace kv::storage::test {
namespace {

// EXPECT rather than ASSERT, because ASSERT returns void and cannot stand in a function with a
// result. The helper therefore carries on after a failed open, and each test checks the pointer
// itself before using it.
ComPtr<IStorage> OpenFixture(const std::string& name) {
  ComPtr<IStorage> storage;
  EXPECT_EQ(StgOpenStorage(U16(CfbData(name).string()).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                           nullptr, 0, &storage),
            S_OK);
  return storage;
}

TEST(RealCompoundFiles, WordDocumentStreamsMatchByteForByte) {
  ComPtr<IStorage> doc = OpenFixture("novpapplan.doc");
  ASSERT_TRUE(doc);
  std::vector<Listed> names = List(doc);
  // List stays at the top level: the five streams in the table below and the ObjectPool storage
  // make six.
  EXPECT_EQ(names.size(), 6u);
  // The extracted copies spell the leading control characters as "[1]", "[5]".
  const std::pair<std::string, std::string> streams[] = {
      {"1Table", "1Table"},
      {"WordDocument", "WordDocument"},
      {"\x01" "CompObj", "[1]CompObj"},
      {"\x05" "SummaryInformation", "[5]SummaryInformation"},
      {"\x05" "DocumentSummaryInformation", "[5]DocumentSummaryInformation"},
  };
  // The literals in the table are split after the control character because a hex escape takes
  // every hex digit that follows: the C of CompObj would otherwise join "\x01".
  for (const auto& [name, file] : streams) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadStream(doc, name, &got), S_OK);
    EXPECT_EQ(got, ReadFileBytes(CfbData("novpapplan-expected-streams/" + file)));
  }
  ComPtr<IStorage> pool;
  EXPECT_EQ(doc->OpenStorage(u"ObjectPool", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &pool), S_OK);
}

TEST(RealCompoundFiles, EveryStreamOfEveryFileReads) {
  struct Case {
    const char* file;
    const char* storage;  // "" for the root
    const char* stream;
    // Exact length the stream must have. Zero is a real case: an empty stream must still open and
    // read with S_OK.
    uint64_t size;
  };
  const Case cases[] = {
      {"test.msg", "__nameid_version1.0", "__substg1.0_00040102", 414},
      {"test.ppt", "", "PowerPoint Document", 13684},
      {"test.ppt", "", "Pictures", 0},
      {"test.xls", "", "Workbook", 2719},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ComPtr<IStorage> root = OpenFixture(c.file);
    ASSERT_TRUE(root);
    size_t streams = 0;
    uint64_t bytes = 0;
    EXPECT_EQ(WalkAll(root, &streams, &bytes), S_OK);
    // WalkAll has already compared each stream's length with its listed size; this bound keeps a
    // walk that found next to nothing from passing.
    EXPECT_GT(streams, 3u);
    // Starts as the root and is replaced only when the case names a sub-storage, so the read below
    // is the same for both.
    ComPtr<IStorage> holder = root;
    if (*c.storage) {
      ASSERT_EQ(root->OpenStorage(U16(c.storage).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                  &holder),
                S_OK);
    }
    std::vector<uint8_t> data;
    ASSERT_EQ(ReadStream(holder, c.stream, &data), S_OK);
    EXPECT_EQ(data.size(), c.size);
  }
}

TEST(RealCompoundFiles, ElementNamesIgnoreLetterCase) {
  ComPtr<IStorage> xls = OpenFixture("test.xls");
  ASSERT_TRUE(xls);
  std::vector<uint8_t> upper, lower;
  ASSERT_EQ(ReadStream(xls, "WORKBOOK", &upper), S_OK);
  ASSERT_EQ(ReadStream(xls, "workbook", &lower), S_OK);
  // The size check matters as much as the comparison below, since two empty results would be equal
  // too.
  EXPECT_EQ(upper.size(), 2719u);
  EXPECT_EQ(upper, lower);
}

}  // namespace
}  // namespace kv::storage::test
