#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/service_provider.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"

namespace {

constexpr CLSID CLSID_OtherSection = MakeGuid("a0000000-0000-0000-0000-0000000000f1");

struct Rect16 {
  int32_t l, t, r, b;
};

struct OptionsStoreTest : ::testing::Test {
  OptionsStoreTest() { KVCoCreateOptionsStore(&store); }
  ComPtr<IOptionsStore> store;
};

TEST_F(OptionsStoreTest, WrittenValuesReadBackWithTheirType) {
  const TStoredBinValue number = TStoredBinValue::Of<int32_t>(kBinRecord, 42);
  const TStoredBinValue rect = TStoredBinValue::Of<Rect16>(kBinRecord, {1, 2, 300, 400});
  const TStoredBinValue text = TStoredBinValue::Text("C:\\Jobs");
  ASSERT_EQ(WriteProperty(store.Get(), "Select\\Points\\Mode", number, CLSID_Options), S_OK);
  ASSERT_EQ(WriteProperty(store.Get(), "Remote users\\Window", rect, CLSID_Options), S_OK);
  ASSERT_EQ(WriteProperty(store.Get(), "Folder", text, CLSID_Options), S_OK);

  TStoredBinValue read = TStoredBinValue::Of<int32_t>(kBinRecord, 0);
  EXPECT_EQ(ReadProperty(store.Get(), "Select\\Points\\Mode", read, CLSID_Options), S_OK);
  EXPECT_TRUE(read.SameAs(number));
  TStoredBinValue read_rect;  // an untyped value takes what is stored
  EXPECT_EQ(ReadProperty(store.Get(), "Remote users\\Window", read_rect, CLSID_Options), S_OK);
  EXPECT_TRUE(read_rect.SameAs(rect));
  TStoredBinValue read_text = TStoredBinValue::Text("");
  EXPECT_EQ(ReadProperty(store.Get(), "Folder", read_text, CLSID_Options), S_OK);
  EXPECT_TRUE(read_text.SameAs(text));
}

TEST_F(OptionsStoreTest, ReadsFailWithoutTouchingTheValue) {
  WriteProperty(store.Get(), "A\\Number", TStoredBinValue::Of<int32_t>(kBinRecord, 5), CLSID_Options);
  WriteProperty(store.Get(), "A\\Text", TStoredBinValue::Text("five"), CLSID_Options);
  struct Case {
    const char* key;
    CLSID section;
    TStoredBinValue value;
    HRESULT expected;
  } cases[] = {
      {"A\\Missing", CLSID_Options, TStoredBinValue::Of<int32_t>(kBinRecord, -1), kOptionMissing},
      {"Missing\\Number", CLSID_Options, TStoredBinValue::Of<int32_t>(kBinRecord, -1), kOptionMissing},
      {"A\\Number", CLSID_OtherSection, TStoredBinValue::Of<int32_t>(kBinRecord, -1), kOptionMissing},
      // An integer of another width is not the stored 4-byte int.
      {"A\\Number", CLSID_Options, TStoredBinValue::Of<uint16_t>(kBinUnsigned, 1), kOptionOfAnotherType},
      {"A\\Number", CLSID_Options, TStoredBinValue::Of<int64_t>(kBinSigned, -1), kOptionOfAnotherType},
      {"A\\Number", CLSID_Options, TStoredBinValue::Of<float>(kBinFloat, 1.0f), kOptionOfAnotherType},
      {"A\\Number", CLSID_Options, TStoredBinValue::Of<Rect16>(kBinRecord, {-1, -1, -1, -1}), kOptionOfAnotherType},
      {"A\\Text", CLSID_Options, TStoredBinValue::Of<int32_t>(kBinRecord, -1), kOptionOfAnotherType},
      {"A\\Number", CLSID_Options, TStoredBinValue::Text("keep"), kOptionOfAnotherType},
      {"A\\\\Number", CLSID_Options, TStoredBinValue::Of<int32_t>(kBinRecord, -1), E_INVALIDARG},
      {"", CLSID_Options, TStoredBinValue::Of<int32_t>(kBinRecord, -1), E_INVALIDARG},
  };
  for (Case& c : cases) {
    const TStoredBinValue before = c.value;
    EXPECT_EQ(ReadProperty(store.Get(), c.key, c.value, c.section), c.expected) << c.key;
    EXPECT_TRUE(c.value.SameAs(before)) << c.key;
  }
}

TEST_F(OptionsStoreTest, FourByteIntegersOfAnyKindReadBitForBit) {
  // Choices are written unsigned (item data, bit sets) and read signed.
  struct Case {
    uint32_t stored_type;
    uint32_t holder_type;
  };
  const Case cases[] = {{kBinUnsigned, kBinRecord}, {kBinUnsigned, kBinSigned}, {kBinSigned, kBinUnsigned},
                        {kBinRecord, kBinUnsigned}, {kBinSigned, kBinRecord},   {kBinRecord, kBinSigned}};
  for (const Case& c : cases) {
    ASSERT_EQ(WriteProperty(store.Get(), "A\\Bits", TStoredBinValue::Of<uint32_t>(c.stored_type, 0xFFFFFFFEu),
                            CLSID_Options),
              S_OK);
    TStoredBinValue holder = TStoredBinValue::Of<int32_t>(c.holder_type, 0);
    EXPECT_EQ(ReadProperty(store.Get(), "A\\Bits", holder, CLSID_Options), S_OK)
        << c.stored_type << " into " << c.holder_type;
    EXPECT_EQ(holder.GetDescr().type, c.holder_type) << "the holder keeps its own kind";
    int32_t read = 0;
    std::memcpy(&read, holder.GetDataPtr(), sizeof read);
    EXPECT_EQ(read, -2) << c.stored_type << " into " << c.holder_type;
  }
}

TEST_F(OptionsStoreTest, RefusesEmptyValuesAndBadKeys) {
  EXPECT_EQ(WriteProperty(store.Get(), "A\\Empty", TStoredBinValue(), CLSID_Options), E_INVALIDARG);
  EXPECT_EQ(WriteProperty(store.Get(), "A\\", TStoredBinValue::Text("x"), CLSID_Options), E_INVALIDARG);
  EXPECT_EQ(WriteProperty(nullptr, "A", TStoredBinValue::Text("x"), CLSID_Options), E_NOINTERFACE);
  TStoredBinValue v;
  EXPECT_EQ(ReadProperty(nullptr, "A", v, CLSID_Options), E_NOINTERFACE);
}

// An environment serves its store through IServiceProvider.
class ServingEnvironment : public TComObjectRoot, public IServiceProvider {
 public:
  explicit ServingEnvironment(IOptionsStore* store) : store_(store) {}
  virtual ~ServingEnvironment() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IServiceProvider>(this, iid, ppv);
  }
  HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override {
    if (service != IID_OF(IOptionsStore)) return E_NOINTERFACE;
    return store_->QueryInterface(riid, ppv);
  }

 private:
  ComPtr<IOptionsStore> store_;
};

TEST_F(OptionsStoreTest, AnEnvironmentReachesItsStore) {
  TComObject<ServingEnvironment>* env = nullptr;
  ASSERT_EQ(TComObject<ServingEnvironment>::Create(&env, store.Get()), S_OK);
  ComPtr<IUnknown> environment = ComPtr<IUnknown>::Adopt(static_cast<IServiceProvider*>(env));
  ASSERT_EQ(WriteProperty(environment.Get(), "Epoch View\\Size", TStoredBinValue::Of<int32_t>(kBinRecord, 9),
                          CLSID_Options),
            S_OK);
  TStoredBinValue read;
  EXPECT_EQ(ReadProperty(store.Get(), "epoch view\\SIZE", read, CLSID_Options), S_OK);  // keys ignore case
  EXPECT_EQ(*static_cast<const int32_t*>(read.GetData()), 9);
}

}  // namespace
