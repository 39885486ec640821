// Setting sections: one set of values per section name, shared by every
// instance, kept in the settings store under "Sections\<name>\<value>",
// with a change notice to each live instance of the name.
#include "platform/regkeys/setting_section.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/stored_value.h"

namespace {

// The fallback also gives the holder its type, a signed integer of four bytes, so four-byte
// integers of the other integer codes can be read too. A stored uint32_t 5 reads as 5, and a
// missing value gives the fallback back.
int32_t ReadInt(const TGenericRegistryKey& key, const char* name, int32_t fallback) {
  TStoredBinValue value = TStoredBinValue::Of(kBinSigned, fallback);
  return key.GetValue(name, value) ? *static_cast<const int32_t*>(value.GetDataPtr()) : fallback;
}

// Writes "instance:value" for each notice into a log that several instances share, so the log
// shows who heard and in which order. The log is a plain pointer and must outlive the instances.
class Listening : public TSettingSection {
 public:
  Listening(const char* name, const char* instance, std::vector<std::string>* log)
      : TSettingSection(nullptr, name, instance, 0), log_(log) {}
  // Runs after the log entry is written, so the entry stands whatever the callback closes.
  std::function<void()> on_change;

 protected:
  void OnSettingChanged(const char* value_name) override {
    log_->push_back(GetInstanceName() + ":" + value_name);
    if (on_change) on_change();
  }

 private:
  std::vector<std::string>* log_;
};

// Gives each test a fresh store, so values do not carry over between tests, and keeps it in store_
// so a test can read it without going through a section.
class SettingSections : public ::testing::Test {
 protected:
  void SetUp() override {
    IOptionsStore* store = nullptr;
    ASSERT_EQ(KVCoCreateOptionsStore(&store), S_OK);
    store_ = ComPtr<IOptionsStore>::Adopt(store);
    KVSetSettingsStore(store_.Get());
  }
  // Null sends the sections back to the private store; without it the next test could still write
  // to this one.
  void TearDown() override { KVSetSettingsStore(nullptr); }
  ComPtr<IOptionsStore> store_;
};

TEST_F(SettingSections, ShareValuesByNameAndTellEveryInstanceOfThatName) {
  std::vector<std::string> log;
  Listening first("Epoch list", "0", &log);
  Listening second("Epoch list", "1", &log);
  Listening other("Epoch contents list", "2", &log);

  // Writing 0 counts as a change because nothing was stored before. Both "Epoch list" instances
  // hear it in the order they were made, and the third, of another name, does not.
  ASSERT_TRUE(first.SetValue("Z", TStoredBinValue::Of(kBinUnsigned, uint8_t{0}), 0, true, true));
  EXPECT_EQ(log, (std::vector<std::string>{"0:Z", "1:Z"}));
  // Starts at 1, so that reading 0 shows the holder was really filled.
  TStoredBinValue read = TStoredBinValue::Of(kBinUnsigned, uint8_t{1});
  ASSERT_TRUE(second.GetRegistryKey().GetValue("Z", read, 0, false));
  EXPECT_EQ(*static_cast<const uint8_t*>(read.GetDataPtr()), 0);
  read = TStoredBinValue::Of(kBinUnsigned, uint8_t{1});
  EXPECT_FALSE(other.GetRegistryKey().GetValue("Z", read, 0, false)) << "another name keeps its own values";

  log.clear();
  first.SetValue("Z", TStoredBinValue::Of(kBinUnsigned, uint8_t{0}));
  EXPECT_TRUE(log.empty()) << "writing the stored value again is no change";
  // The value is stored although nobody is told, as the read of 5 through the other instance
  // shows.
  first.SetValue("Order of Z", TStoredBinValue::Of(kBinUnsigned, uint32_t{5}), 0, false, true);
  EXPECT_TRUE(log.empty()) << "a write without notice tells nobody";
  EXPECT_EQ(ReadInt(second.GetRegistryKey(), "Order of Z", -1), 5);
  EXPECT_EQ(ReadInt(second.GetRegistryKey(), "Order of Y", -1), -1);
}

TEST_F(SettingSections, LiveInTheOptionsStoreUnderTheSectionsKey) {
  std::vector<std::string> log;
  {
    // The section is destroyed at the end of this block, but its value stays in the store.
    Listening list("Epoch list", "0", &log);
    list.SetValue("Order of Time", TStoredBinValue::Of(kBinUnsigned, uint32_t{3}));
  }
  TStoredBinValue stored;
  // The store's own path joins "Sections", the section name and the value name with backslashes.
  ASSERT_EQ(store_->ReadOption(CLSID_Options, "Sections\\Epoch list\\Order of Time", stored), S_OK);
  EXPECT_EQ(*static_cast<const uint32_t*>(stored.GetDataPtr()), 3u);
  // A later section of the name (another run sharing the store) reads it.
  Listening later("Epoch list", "9", &log);
  EXPECT_EQ(ReadInt(later.GetRegistryKey(), "Order of Time", -1), 3);
}

TEST_F(SettingSections, AnInstanceClosedDuringANoticeHearsNothingMore) {
  std::vector<std::string> log;
  auto first = std::make_unique<Listening>("List", "0", &log);
  auto second = std::make_unique<Listening>("List", "1", &log);
  // The second instance is already among the targets of the running notice when the first one
  // closes it. The notice looks it up again, no longer finds it in the live list and skips it, so
  // the log holds "0:X" alone.
  first->on_change = [&] { second.reset(); };
  first->SetValue("X", TStoredBinValue::Of(kBinUnsigned, uint8_t{1}));
  EXPECT_EQ(log, (std::vector<std::string>{"0:X"}));
}

// Made without the fixture, so no host store is set. The private store lasts as long as the
// process, hence a section name that the other tests do not use.
TEST(SettingSectionsWithoutAStore, KeepTheirValuesInAPrivateStore) {
  std::vector<std::string> log;
  Listening list("Private list", "0", &log);
  ASSERT_TRUE(list.SetValue("A", TStoredBinValue::Text("text")));
  // The empty text gives the holder the text type, which a stored text needs in a typed holder.
  TStoredBinValue read = TStoredBinValue::Text("");
  ASSERT_TRUE(list.GetRegistryKey().GetValue("A", read));
  EXPECT_STREQ(static_cast<const char*>(read.GetDataPtr()), "text");
}

}  // namespace
