// The epoch view options: all columns shown in table order at first, the
// read-only default sets, positions past a list's columns hiding the
// column, no notice for an unchanged value, and indexes outside the arrays.
#include "epochgrid/epoch_grid_options.h"
#include "epochgrid/tests/epochgrid_test_support.h"
#include "framework/propobj/property_access.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/values/typed_value.h"
#include "platform/framework/posts.h"

namespace epochgrid {
namespace {

// Exercises the column options as plain properties, with no list or window involved. Each test
// makes a new options object, writes elements of its two column arrays and reads back what was
// stored, together with the answer of the write or the notices it caused. An element names the
// column shown at that place, and 0xFFFF means none is shown there. The last test turns to the
// class factory and the enumerations that give the columns their captions.
struct EpochOptionsTest : testing::EpochGridTest {};

TEST_F(EpochOptionsTest, ANewObjectShowsEveryColumnInTableOrder) {
  auto o = NewOptions();
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(GetPropertyUShort(o.Get(), kPropLeftColumns, i), i);
    EXPECT_EQ(GetPropertyUShort(o.Get(), kPropDefaultLeftColumns, i), i);
  }
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(GetPropertyUShort(o.Get(), kPropRightColumns, i), i);
    EXPECT_EQ(GetPropertyUShort(o.Get(), kPropDefaultRightColumns, i), i);
  }
}

TEST_F(EpochOptionsTest, WritesKeepPositionsHideOthersAndRefuseTheDefaultSets) {
  auto o = NewOptions();
  struct Case {
    int32_t property;
    int32_t index;
    uint16_t written;
    HRESULT answer;
    uint16_t stored;
  } cases[] = {
      {kPropLeftColumns, 3, 12, S_OK, 0xFFFF},
      {kPropLeftColumns, 3, 11, S_OK, 11},
      {kPropLeftColumns, 0, 0xFFFF, S_OK, 0xFFFF},
      {kPropRightColumns, 8, 9, S_OK, 0xFFFF},
      {kPropRightColumns, 8, 0, S_OK, 0},
      {kPropDefaultLeftColumns, 3, 5, MakeHResult(0x8004040Fu), 3},
      {kPropDefaultRightColumns, 1, 5, MakeHResult(0x8004040Fu), 1},
  };
  // The cases run in order on one object, so a later write replaces an earlier one at the same
  // index. Left columns run from 0 to 11 and right ones from 0 to 8, so 12 and 9 are the first
  // values past the end: the write answers S_OK but 0xFFFF is stored. The default sets refuse the
  // write and keep their value.
  for (const Case& c : cases) {
    EXPECT_EQ(SetPropertyRaw(o.Get(), c.property, &c.written, true, static_cast<uint32_t>(c.index)), c.answer)
        << c.property << "[" << c.index << "]";
    EXPECT_EQ(GetPropertyUShort(o.Get(), c.property, c.index), c.stored) << c.property << "[" << c.index << "]";
  }
  // Indexes outside the arrays never reach them.
  TStoredBinValue ignored;
  EXPECT_EQ(o->get_Value(kPropLeftColumns, &ignored, 12), E_INVALIDARG);
  EXPECT_EQ(o->get_Value(kPropRightColumns, &ignored, 9), E_INVALIDARG);
  EXPECT_EQ(o->get_Value(kPropLeftColumns, &ignored, -1), E_INVALIDARG);
  const uint16_t v = 1;
  // Index 9 is one past the right set. The value 1 is valid in itself, so the refusal comes from
  // the index.
  EXPECT_EQ(SetPropertyRaw(o.Get(), kPropRightColumns, &v, true, 9), E_INVALIDARG);
}

TEST_F(EpochOptionsTest, OnlyARealChangeIsPosted) {
  auto o = NewOptions();
  struct Listener : TPOPostTarget {
    std::vector<int32_t> actions;
    HRESULT ReceivePost(const TModifyPost& post) override {
      actions.push_back(post.GetAction());
      return S_OK;
    }
  } listener;
  TPropertyObjectEventsImpl events(&listener);
  ASSERT_EQ(events.Attach(o.Get()), S_OK);
  // A new object holds 3 at index 3, so writing 3 there changes nothing, while 12 and 9 lie past
  // their sets and are stored as 0xFFFF.
  const uint16_t same = 3, twelve = 12, again = 0xFFFF, right = 9;
  SetPropertyRaw(o.Get(), kPropLeftColumns, &same, true, 3);
  EXPECT_TRUE(listener.actions.empty()) << "the value already stored";
  SetPropertyRaw(o.Get(), kPropLeftColumns, &twelve, true, 3);
  SetPropertyRaw(o.Get(), kPropLeftColumns, &again, true, 3);  // 12 stored as 0xFFFF already
  SetPropertyRaw(o.Get(), kPropRightColumns, &right, true, 0);
  // Four writes give two notices, since the comparison is made with the stored form: 0xFFFF after
  // 12 is no change.
  EXPECT_EQ(listener.actions, (std::vector<int32_t>{kPropLeftColumns, kPropRightColumns}));
  events.DetachAll();
}

TEST_F(EpochOptionsTest, ResetColumnsToDefaultRestoresTheDefaultSet) {
  auto o = NewOptions();
  const uint16_t hidden = 0xFFFF;
  SetPropertyRaw(o.Get(), kPropLeftColumns, &hidden, true, 4);
  SetPropertyRaw(o.Get(), kPropRightColumns, &hidden, true, 2);
  // The flag picks the list: true resets the left set alone, false the right one.
  ResetColumnsToDefault(o.Get(), true);
  EXPECT_EQ(GetPropertyUShort(o.Get(), kPropLeftColumns, 4), 4);
  EXPECT_EQ(GetPropertyUShort(o.Get(), kPropRightColumns, 2), 0xFFFF) << "the other list's set stays";
  ResetColumnsToDefault(o.Get(), false);
  EXPECT_EQ(GetPropertyUShort(o.Get(), kPropRightColumns, 2), 2);
}

TEST_F(EpochOptionsTest, TheFactoryNamesTheClassAndOffersBothColumnSets) {
  IPropertyObjectFactory* factory = GetFactory<TEpochGridOptions>();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(TComPropertyObjectFactory(factory).get_default_name(), "EpochGridOptions");
  EXPECT_EQ(GetFactory<TEpochGridOptions>(), factory) << "one cached factory";
  auto* l = CreateEnumPropClass<TEpochGridColumnsPropClass>();
  ComPtr<TComObject<TEpochGridColumnsPropClass>> keep_left(l);
  ASSERT_EQ(l->GetItemCount(), 12u);
  EXPECT_EQ(l->GetItem(10).caption, "Satellites");
  // An item's value is an id of its own and not its place: item 10 has the value 1311.
  EXPECT_EQ(l->GetItem(10).value, 1311u);
  auto* r = CreateEnumPropClass<TEpochContentsViewColumnsPropClass>();
  ComPtr<TComObject<TEpochContentsViewColumnsPropClass>> keep_right(r);
  ASSERT_EQ(r->GetItemCount(), 9u);
  EXPECT_EQ(r->GetItem(2).caption, "Slot type");
  EXPECT_EQ(r->GetItem(2).value, 1355u);
}

}  // namespace
}  // namespace epochgrid
