// A splitter's sizes in the options store: kept from one window to the
// next, and read as none when the stored record is absurd or of another
// kind.
#include "platform/dialogs/splitter_size.h"

#include <gtest/gtest.h>

#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"

namespace {

constexpr const char* kKey = "Epoch View\\Default Splitter Size";

// The creating call hands over a reference, and Adopt takes it over without adding another.
ComPtr<IOptionsStore> NewStore() {
  IOptionsStore* store = nullptr;
  EXPECT_EQ(KVCoCreateOptionsStore(&store), S_OK);
  return ComPtr<IOptionsStore>::Adopt(store);
}

// The first window's object is gone before the second is made, and they share nothing but the
// store, so 320 by 200 can only have come from there.
TEST(SplitterSizes, AreKeptInTheOptionsStoreFromOneWindowToTheNext) {
  ComPtr<IOptionsStore> store = NewStore();
  {
    CKVSplitterSizeImpl fresh(store.Get(), kKey, 0);
    EXPECT_EQ(fresh.GetWidth(), 0) << "nothing stored yet";
    fresh.Save(320, 200);
  }
  CKVSplitterSizeImpl next(store.Get(), kKey, 0);
  EXPECT_EQ(next.GetWidth(), 320);
  EXPECT_EQ(next.GetHeight(), 200);
}

TEST(SplitterSizes, ReadAbsurdOrMistypedRecordsAsNone) {
  // Has to match the layout of the stored record. Otherwise the bad records could be refused for
  // their shape, and their sizes would never be judged.
  struct Record {
    int32_t width, height;
    uint32_t flags;
  };
  ComPtr<IOptionsStore> store = NewStore();
  // One bad member voids the whole record: the second has a usable width of 10, but its height of
  // 2000000 makes the width read as 0 too.
  for (const Record& bad : {Record{-5, 10, 0}, Record{10, 2000000, 0}}) {
    ASSERT_EQ(WriteProperty(store.Get(), kKey, TStoredBinValue::Of(kBinRecord, bad), CLSID_Options), S_OK);
    EXPECT_EQ(CKVSplitterSizeImpl(store.Get(), kKey, 0).GetWidth(), 0);
  }
  // 300 would be a sensible width, but the value is a plain unsigned number and not a record, so
  // it is not used.
  ASSERT_EQ(WriteProperty(store.Get(), kKey, TStoredBinValue::Of(kBinUnsigned, uint32_t{300}), CLSID_Options), S_OK);
  EXPECT_EQ(CKVSplitterSizeImpl(store.Get(), kKey, 0).GetWidth(), 0) << "a number, not the record";
  CKVSplitterSizeImpl size(store.Get(), kKey, 0);
  size.Save(-1, 5);
  EXPECT_EQ(CKVSplitterSizeImpl(store.Get(), kKey, 0).GetWidth(), 0) << "an absurd size is not stored";
}

}  // namespace
