// Sources of a dropped data object: paths from the drop list or from item
// id lists, and nothing from blocks that claim more than they hold.
#include "platform/shell/source_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/shell/global_memory.h"
#include "platform/shell/item_ids.h"
#include "platform/shell/shell_data.h"

namespace {

// Offers each block in global memory under its format.
class Blocks : public TComObjectRoot, public IDataObject {
 public:
  virtual ~Blocks() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IDataObject>(this, iid, ppv); }
  // The clipboard format alone decides the answer; tymed and the other fields of the request play
  // no part. A format without a block gives DV_E_FORMATETC, which is how a test withholds one.
  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    auto found = blocks.find(format->cfFormat);
    if (found == blocks.end()) return DV_E_FORMATETC;
    return kvshell::AllocGlobalMedium(found->second.data(), found->second.size(), medium);
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    return blocks.count(format->cfFormat) != 0 ? S_OK : DV_E_FORMATETC;
  }
  std::map<CLIPFORMAT, std::string> blocks;
};

ComPtr<IDataObject> Make(std::map<CLIPFORMAT, std::string> blocks) {
  TComObject<Blocks>* made = nullptr;
  TComObject<Blocks>::Create(&made);
  made->blocks = std::move(blocks);
  return ComPtr<IDataObject>::Adopt(static_cast<IDataObject*>(made));
}

// A CF_HDROP block: the header, each path with its own null, then one more null that ends the
// list. The explicit '\0' matters, since the paths are told apart by nothing else.
std::string DropList(const std::vector<std::string>& paths) {
  DROPFILES header;
  std::string block(reinterpret_cast<const char*>(&header), sizeof header);
  for (const std::string& p : paths) block += p + '\0';
  return block + '\0';
}

// Drops the HRESULT on purpose of comparing paths alone, so a refused block and an empty one both
// show as an empty vector.
std::vector<std::string> Paths(IDataObject* data) {
  TSourceParser parser;
  parser.ParseDataObject(data, "", true);
  std::vector<std::string> paths;
  for (const TSourceDescriptor& s : parser.GetSources()) paths.push_back(s.path);
  return paths;
}

CLIPFORMAT IdLists() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatA(CFSTR_SHELLIDLIST)); }

TEST(SourceParser, ReadsTheDropListFirst) {
  TSourceParser parser;
  EXPECT_EQ(parser.ParseDataObject(Make({{CF_HDROP, DropList({"/data/a.kvp", "/data/b c.txt"})}}).Get(), "", true),
            S_OK);
  ASSERT_EQ(parser.GetCount(), 2u);
  EXPECT_EQ(parser.GetSources()[1].path, "/data/b c.txt");
  EXPECT_EQ(parser.GetSources()[1].name, "b c.txt");
  // The count falls from 2 to 0 here: a call that fails with E_POINTER still clears what the
  // parser found before.
  EXPECT_EQ(parser.ParseDataObject(nullptr, "", true), E_POINTER);
  EXPECT_EQ(parser.GetCount(), 0u);
}

TEST(SourceParser, ReadsItemIdListsOfFileSystemItems) {
  // Two ids joined without a terminator make the parent folder /data/in; the entries are single
  // ids relative to it.
  const std::string parent = kvshell::MakeItemId(kvshell::kEntryFolder, "data") +
                             kvshell::MakeItemId(kvshell::kEntryFolder, "in");
  const std::vector<std::string> entries = {kvshell::MakeItemId(kvshell::kEntryFile, "a.kvp"),
                                            kvshell::MakeItemId(kvshell::kEntryFile, "b.kvp")};
  ComPtr<IDataObject> items;
  ASSERT_EQ(kvshell::NewItemsDataObject(parent, entries, {"/data/in/a.kvp", "/data/in/b.kvp"}, &items), S_OK);
  FORMATETC hdrop;
  hdrop.cfFormat = CF_HDROP;
  hdrop.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  ASSERT_EQ(items->GetData(&hdrop, &medium), S_OK);  // the shell's object offers both
  ReleaseStgMedium(&medium);
  FORMATETC lists = hdrop;
  lists.cfFormat = IdLists();
  ASSERT_EQ(items->GetData(&lists, &medium), S_OK);
  const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
  // The bytes are copied out while the block is locked, because the pointer is of no use after
  // ReleaseStgMedium.
  const std::string block(bytes, GlobalSize(medium.hGlobal));
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  // The copied block is offered again without a drop list, so these paths can come from the id
  // lists alone.
  EXPECT_EQ(Paths(Make({{IdLists(), block}}).Get()), (std::vector<std::string>{"/data/in/a.kvp", "/data/in/b.kvp"}));
}

TEST(SourceParser, BlocksThatClaimMoreThanTheyHoldGiveNothing) {
  // The block starts with a 32-bit count, followed by count + 1 offsets, the first being the
  // parent's. A count of 50 needs 4 + 51 * 4 = 208 bytes, and 4 are there.
  std::string count_only(4, '\0');
  count_only[0] = 50;  // 50 items, no offsets
  // One item: the count at byte 0, the parent's offset at 4 and the item's at 8. These fill the 12
  // bytes, so even the parent's offset of 12 points just at the end.
  std::string bad_offset(12, '\0');
  bad_offset[0] = 1;
  bad_offset[4] = 12;
  bad_offset[8] = static_cast<char>(200);  // past the end
  std::string unended = kvshell::MakeItemId(kvshell::kEntryFile, "a");  // no terminator
  // Both offsets lead to byte 12, where the unended id is appended, so a walk along the ids meets
  // the end of the block before a terminator.
  std::string header(12, '\0');
  header[0] = 1;
  header[4] = 12;
  header[8] = 12;
  // The last block, two bytes long, cannot even hold the count. S_FALSE tells "nothing found"
  // apart from a failure.
  for (const std::string& block : {count_only, bad_offset, header + unended, std::string("xy")}) {
    TSourceParser parser;
    EXPECT_EQ(parser.ParseDataObject(Make({{IdLists(), block}}).Get(), "", true), S_FALSE);
  }
  DROPFILES far;
  // The paths would start at byte 4000 of a block that is no longer than its header.
  far.pFiles = 4000;
  EXPECT_TRUE(Paths(Make({{CF_HDROP, std::string(reinterpret_cast<const char*>(&far), sizeof far)}}).Get()).empty());
  EXPECT_TRUE(Paths(Make({}).Get()).empty());
}

}  // namespace
