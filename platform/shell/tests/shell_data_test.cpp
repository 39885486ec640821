#include "platform/shell/shell_data.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/global_memory.h"

namespace {

TEST(ClipboardFormats, SameNumberForTheSameNameInAnyCase) {
  const UINT a = RegisterClipboardFormatA("Shell IDList Array");
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatA("shell idlist array"), a);
  EXPECT_NE(RegisterClipboardFormatA("FileGroupDescriptor"), a);
  EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
}

TEST(DropList, ReadsOnlyInsideTheBlock) {
  DROPFILES header;
  header.fWide = 1;
  std::string block(reinterpret_cast<const char*>(&header), sizeof header);
  for (char16_t c : std::u16string(u"/ä.kvp")) block += std::string(reinterpret_cast<const char*>(&c), 2);
  block += std::string(4, '\0');
  STGMEDIUM medium;
  ASSERT_EQ(kvshell::AllocGlobalMedium(block.data(), block.size(), &medium), S_OK);
  EXPECT_EQ(GlobalSize(medium.hGlobal), block.size());
  char name[4];
  EXPECT_EQ(DragQueryFileA(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0), 1u);
  EXPECT_EQ(DragQueryFileA(medium.hGlobal, 0, nullptr, 0), 7u);  // UTF-8 bytes
  EXPECT_EQ(DragQueryFileA(medium.hGlobal, 0, name, sizeof name), 3u);
  EXPECT_STREQ(name, "/\xC3\xA4");
  EXPECT_EQ(DragQueryFileA(medium.hGlobal, 1, name, sizeof name), 0u);
  const HGLOBAL freed = medium.hGlobal;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(GlobalSize(freed), 0u);

  header.pFiles = 4000;
  std::string far(reinterpret_cast<const char*>(&header), sizeof header);
  ASSERT_EQ(kvshell::AllocGlobalMedium(far.data(), far.size(), &medium), S_OK);
  EXPECT_EQ(DragQueryFileA(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0), 0u);
  ReleaseStgMedium(&medium);
  int outside = 0;
  EXPECT_EQ(DragQueryFileA(&outside, 0xFFFFFFFFu, nullptr, 0), 0u);  // size unknown
}

}  // namespace
