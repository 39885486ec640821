/*
 * Checks how the property-sheet entries of a class are collected, ordered and looked up, on small
 * factories built in code. A factory is filled with two kinds of proxy: TPropertyProxy describes a
 * property, TIfacePropertyProxy says how one is shown. TheSheets hands the same base and derived
 * pair to the first two tests, which only read it. The third test builds a factory of its own, and
 * the last one asks a live object instead of a class.
 */
#include <gtest/gtest.h>

#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/property_sheet.h"
#include "platform/framework/tests/test_classes.h"

namespace {

ComPtr<IPropertyClass> NewClass() {
  TComObject<StdElementPropertyClass>* c = nullptr;
  TComObject<StdElementPropertyClass>::Create(&c);
  return ComPtr<IPropertyClass>::Adopt(c);
}

TComObject<TestFactory>* MakeSheetFactory(const CLSID& clsid, IPropertyObjectFactory* base) {
  TComObject<TestFactory>* f = nullptr;
  TComObject<TestFactory>::Create(&f, clsid, TestFactory::Creator());
  // Init takes an array of bases and its length, so the address of the parameter serves as an
  // array of one. Without a base it gets null and 0.
  f->Init(base ? &base : nullptr, base ? 1 : 0, "Sheet");
  return f;  // kept for the process, as class factories are
}

// A base class with properties 1 and 2 on its sheet, and a derived one that
// adds 8 and 30 and shows 2 its own way.
struct Sheets {
  Sheets() {
    base = MakeSheetFactory(MakeGuid("a0000000-0000-0000-0000-0000000000d1"), nullptr);
    base->InsertProperty(new TPropertyProxy(1, "Name", {kBinText, 0, 1}, 0, 0));
    base->InsertProperty(new TPropertyProxy(2, "Count", {kBinUnsigned, 4, 1}, 0, 0));
    // The pointer returned by NewClass() lives only to the end of this statement. The entry keeps
    // its own reference in a ComPtr, so the property class stays alive after that.
    base->InsertProperty(new TIfacePropertyProxy(1, "Name", 0, NewClass().Get(), "General", 1301));
    base->InsertProperty(new TIfacePropertyProxy(2, "Count", 0, NewClass().Get(), "General", 1302));
    derived = MakeSheetFactory(MakeGuid("a0000000-0000-0000-0000-0000000000d2"), base);
    derived->InsertProperty(new TPropertyProxy(8, "Mask", {kBinSigned, 4, 1}, 0, 0));
    derived->InsertProperty(new TPropertyProxy(30, "Model", {kBinSigned, 4, 1}, 0, 0));
    derived->InsertProperty(new TIfacePropertyProxy(30, "Model", 0x20000, NewClass().Get(), "Troposphere", 1130));
    // Shares order number 1108 with the entry for 2 below and goes in first, so 8 must come out
    // ahead of 2. Property 30 went in earlier still, but its 1130 puts it after both.
    derived->InsertProperty(new TIfacePropertyProxy(8, "Elevation Mask", 0x20000, NewClass().Get(), "General", 1108));
    // The base shows property 2 as well, as "Count" with order 1302. This entry must replace that
    // one, so that 2 is listed once, at 1108.
    derived->InsertProperty(new TIfacePropertyProxy(2, "Items", 0x80, NewClass().Get(), "General", 1108));
  }
  TComObject<TestFactory>* base;
  TComObject<TestFactory>* derived;
};

// Built on the first call and then shared, so the two factories with their fixed class ids are
// made once per process.
Sheets& TheSheets() {
  static Sheets sheets;
  return sheets;
}

}  // namespace

TEST(PropertySheet, EntriesComeByOrderNumberWithAClassOwnEntryOverABases) {
  std::vector<TPropertySheetEntry> sheet = GetPropertySheet(TheSheets().derived);
  std::vector<std::pair<int32_t, YString>> got;
  for (const auto& e : sheet) got.emplace_back(e.id, e.caption);
  // 8 and 2 share their number: the order they were inserted in decides.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, YString>>{
                     {8, "Elevation Mask"}, {2, "Items"}, {30, "Model"}, {1, "Name"}}));
  // The flags tell the two entries for 2 apart: the derived one has 0x80, the base's has 0.
  EXPECT_EQ(sheet[1].flags, 0x80u);
  EXPECT_EQ(sheet[2].section.GetCaption(), "Troposphere");
  EXPECT_TRUE(sheet[0].property_class);
}

TEST(PropertySheet, ElementParamsOfAPropertyAndOfOneNotShown) {
  TPropertyElemParams params;
  // Only the base has an entry for property 1, so this lookup has to go on from the derived class
  // to its base.
  ASSERT_EQ(get_elem_params(TheSheets().derived, 1, &params), S_OK);
  EXPECT_EQ(params.caption, "Name");
  EXPECT_TRUE(params.property_class);
  // params still holds what was found for property 1. Reusing it shows that a miss clears the
  // property class and leaves no stale pointer behind.
  EXPECT_EQ(get_elem_params(TheSheets().derived, 50, &params), S_FALSE);
  EXPECT_FALSE(params.property_class);
  EXPECT_EQ(get_elem_params(nullptr, 1, &params), E_POINTER);
  EXPECT_TRUE(GetPropertySheet(nullptr).empty());
}

// An aggregating class: 16 is its own, 5 is served by its aggregate (no
// proxy here), 98 by nobody (its property class makes the element).
TEST(PropertySheet, EntriesWithoutAProxyOfTheClassAreListedToo) {
  // Adopted by a smart pointer, so this factory is released when the test ends, unlike the shared
  // pair.
  auto factory = ComPtr<TComObject<TestFactory>>::Adopt(
      MakeSheetFactory(MakeGuid("a0000000-0000-0000-0000-0000000000d3"), nullptr));
  TComObject<TestFactory>* f = factory.Get();
  f->InsertProperty(new TPropertyProxy(16, "Comment", {kBinText, 0, 1}, 0, 0));
  f->InsertProperty(new TIfacePropertyProxy(16, "Comment", 0, NewClass().Get(), "General", 1316));
  f->InsertProperty(new TIfacePropertyProxy(98, "", 0x800000, NewClass().Get(), "", 1398));
  f->InsertProperty(new TIfacePropertyProxy(5, "", 0x808000, nullptr, "", 1305));
  f->InsertProperty(new TIfacePropertyProxy(3, "", 4, nullptr, "", 1303));
  std::vector<int32_t> ids;
  for (const auto& e : GetPropertySheet(f)) ids.push_back(e.id);
  // Inserted as 16, 98, 5, 3, but their order numbers 1316, 1398, 1305 and 1303 decide. Entries 5
  // and 3 are listed although their property class is null.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 5, 16, 98}));
  TPropertyElemParams params;
  // 98 has a sheet entry but no TPropertyProxy, so the answer must come from the entry alone.
  EXPECT_EQ(get_elem_params(f, 98, &params), S_OK);
  EXPECT_EQ(params.flags, 0x800000u);
}

TEST(PropertySheet, AnObjectServesWhatItsClassHasShowsOrItsAggregateHolds) {
  ASSERT_NE(TestItem::Factory(), nullptr);  // the aggregate's class must be known
  TComPropertyObject wrapper = TComPropertyObjectFactory(TestWrapper::Factory()).NewObj();
  ASSERT_TRUE(wrapper);
  EXPECT_TRUE(ServesSheetProperty(wrapper.get(), 16));  // its own
  EXPECT_TRUE(ServesSheetProperty(wrapper.get(), 2));   // the aggregate's
  EXPECT_FALSE(ServesSheetProperty(wrapper.get(), 98));
  // Without an object the answer is a plain false, not an error.
  EXPECT_FALSE(ServesSheetProperty(nullptr, 16));
}
