#include "framework/shell/dropped_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "framework/shell/shell_paths.h"
#include "framework/shell/tests/shell_test_folder.h"
#include "platform/shell/com_object.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/shell_data.h"

namespace {

// Data from another program: the blocks it delivers, format by format.
class OutsideData final : public kvshell::ComObject<IDataObject> {
 public:
  std::map<CLIPFORMAT, std::string> blocks;
  int released = 0;

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    auto it = blocks.find(format->cfFormat);
    if (it == blocks.end()) return DV_E_FORMATETC;
    return kvshell::AllocGlobalMedium(it->second.data(), it->second.size(), medium);
  }
  HRESULT QueryGetData(FORMATETC* format) override { return blocks.count(format->cfFormat) ? S_OK : DV_E_FORMATETC; }
};

CLIPFORMAT Format(const char* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatA(name)); }

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::string Descriptor(uint32_t count, const std::string& name, bool wide) {
  std::string block = U32(count);
  std::string record(wide ? kFileDescriptorSizeW : kFileDescriptorSizeA, '\0');
  for (size_t i = 0; i < name.size(); ++i) record[kFileDescriptorNameOffset + (wide ? 2 * i : i)] = name[i];
  return block + record;
}

ComPtr<OutsideData> Outside() { return ComPtr<OutsideData>::Adopt(new OutsideData); }

TEST(DroppedFiles, MailAttachmentGivesTheDescriptorsName) {
  auto data = Outside();
  data->blocks[Format(CFSTR_FILEDESCRIPTORA)] = Descriptor(1, "C:\\mail\\survey.kvp", false);
  data->blocks[CF_HDROP] = "ignored";
  EXPECT_EQ(GetDroppedFileName(data.Get()), "survey.kvp");
  auto wide = Outside();
  wide->blocks[Format(CFSTR_FILEDESCRIPTORW)] = Descriptor(1, "north.rxd", true);
  EXPECT_EQ(GetDroppedFileName(wide.Get()), "north.rxd");
}

TEST(DroppedFiles, MalformedDescriptorsGiveNoName) {
  struct Case {
    const char* why;
    std::string block;
  };
  const std::string full_name(260, 'n');
  const Case cases[] = {
      {"no items", Descriptor(0, "a.kvp", false)},
      {"more items than records", Descriptor(2, "a.kvp", false)},
      {"huge count", Descriptor(0xFFFFFFFFu, "a.kvp", false)},
      {"cut record", Descriptor(1, "a.kvp", false).substr(0, 100)},
      {"short block", "ab"},
      {"name without end", Descriptor(1, full_name, false)},
      {"empty name", Descriptor(1, "", false)},
      {"dot", Descriptor(1, ".", false)},
      {"dot dot", Descriptor(1, "..", false)},
      {"dot dot after folder", Descriptor(1, "x/..", false)},
  };
  for (const Case& c : cases) {
    auto data = Outside();
    data->blocks[Format(CFSTR_FILEDESCRIPTORA)] = c.block;
    EXPECT_EQ(GetDroppedFileName(data.Get()), "") << c.why;
  }
}

using DroppedShellFiles = ShellTestFolder;

TEST_F(DroppedShellFiles, ShellDragGivesTheBareFileName) {
  Write("site.kvp");
  ComPtr<IDataObject> data;
  ASSERT_EQ(GetPathDataObject(Path("site.kvp"), &data), S_OK);
  EXPECT_EQ(GetDroppedFileName(data.Get()), "site.kvp");
  // The shell's own data object also carries the drop list.
  FORMATETC format;
  format.cfFormat = CF_HDROP;
  format.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  ASSERT_EQ(data->GetData(&format, &medium), S_OK);
  char name[260];
  EXPECT_EQ(DragQueryFileA(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0), 1u);
  DragQueryFileA(medium.hGlobal, 0, name, sizeof name);
  EXPECT_EQ(std::string(name), Path("site.kvp"));
  ReleaseStgMedium(&medium);
}

TEST(DroppedFiles, IdListArrayOffsetsAreCheckedAgainstTheBlock) {
  auto data = Outside();
  data->blocks[Format(CFSTR_SHELLIDLIST)] = U32(1) + U32(12) + U32(4000) + std::string(4, '\0');
  EXPECT_EQ(GetDroppedFileName(data.Get()), "");
  auto unended = Outside();
  unended->blocks[Format(CFSTR_SHELLIDLIST)] = U32(1) + U32(12) + U32(14) + std::string("\0\0\x09\0F", 5);
  EXPECT_EQ(GetDroppedFileName(unended.Get()), "");
}

TEST(DroppedFiles, DropListIsTheLastChoice) {
  DROPFILES header;
  std::string block(reinterpret_cast<const char*>(&header), sizeof header);
  auto data = Outside();
  data->blocks[CF_HDROP] = block + "/data/in/a.kvp" + '\0' + "/b.kvp" + '\0' + '\0';
  EXPECT_EQ(GetDroppedFileName(data.Get()), "a.kvp");
  auto unended = Outside();
  unended->blocks[CF_HDROP] = block + "/data/in/a.kvp";
  EXPECT_EQ(GetDroppedFileName(unended.Get()), "");
  auto empty = Outside();
  empty->blocks[CF_HDROP] = block + std::string(2, '\0');
  EXPECT_EQ(GetDroppedFileName(empty.Get()), "");
  EXPECT_EQ(GetDroppedFileName(Outside().Get()), "");
  EXPECT_EQ(GetDroppedFileName(nullptr), "");
}

}  // namespace
