// A point summary item's options as the report command and the options
// dialog meet them: the defaults, the column slots and what a run reads of
// them, change notices only on a real change, the read-only "Main", and a
// run's session holding every slot of its item.
#include <gtest/gtest.h>

#include "framework/propobj/property_access.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "reports/common/table_frame_rows.h"
#include "reports/engines/PointSummary/point_summary_engine.h"

namespace {

// The name column is no slot of the options; ReadColumnList gets it separately and puts it in
// front of the chosen columns.
constexpr std::array<uint16_t, 1> kName = {1};

ComPtr<IPropertyObject> NewOptions() {
  TComObject<TPointSummaryOptions>* made = nullptr;
  EXPECT_EQ(TComObject<TPointSummaryOptions>::Create(&made), S_OK);
  return ComPtr<IPropertyObject>::Adopt(made);
}

// Writes one slot of the column array, property 10. The fourth argument is true exactly when a
// context is passed, so plain setup calls go through with false and null.
HRESULT SetSlot(IPropertyObject* o, int32_t index, uint16_t id, POExecutionContext* ctx = nullptr) {
  return o->set_Value(10, TStoredBinValue::Of(kBinUnsigned, id), index, ctx != nullptr, ctx);
}

// Gives the columns as a run sees them: the name first, then at most 41 slots up to the
// terminator. Slot i therefore appears at position i + 1.
std::vector<uint16_t> RunColumns(IPropertyObject* o) { return table_frame::ReadColumnList(o, kName, 41); }

TEST(PointSummaryOptions, DefaultsListTheThreeCoordinatesAndTheCode) {
  auto options = NewOptions();
  EXPECT_EQ(RunColumns(options.Get()), (std::vector<uint16_t>{1, 2002, 2003, 2004, 49}));
  EXPECT_EQ(GetPropertyULong(options.Get(), 11), 0u) << "Selection: All";
  EXPECT_EQ(GetPropertyByte(options.Get(), 2), 1) << "Main";
}

// Slots a case does not write keep their defaults, so the terminator has to hide them: with {0},
// slots 1 to 3 still hold 2003, 2004 and 49, yet only the name is listed.
TEST(PointSummaryOptions, TheColumnListEndsAtTheFirstZeroOrFFFF) {
  struct Case {
    std::vector<uint16_t> slots;
    std::vector<uint16_t> run;
  } cases[] = {
      {{0}, {1}},
      {{3, 4, 0, 5}, {1, 3, 4}},
      {{3, 0xFFFF, 5}, {1, 3}},
      {{53, 53, 2001, 0}, {1, 53, 53, 2001}},  // a column chosen twice is listed twice
  };
  for (const Case& c : cases) {
    auto options = NewOptions();
    for (size_t i = 0; i < c.slots.size(); ++i) ASSERT_EQ(SetSlot(options.Get(), int32_t(i), c.slots[i]), S_OK);
    EXPECT_EQ(RunColumns(options.Get()), c.run);
  }
  // Ids 100 to 140 fill the whole array and leave no terminator, so the limit of 41 has to end the
  // list: 1 + 41 = 42 columns.
  auto full = NewOptions();
  for (int32_t i = 0; i < 41; ++i) ASSERT_EQ(SetSlot(full.Get(), i, uint16_t(100 + i)), S_OK);
  EXPECT_EQ(RunColumns(full.Get()).size(), 42u) << "all 41 slots after the name";
}

// Valid slot indexes are 0 to 40, for reading and writing alike. Each kind of refusal has its own
// code: a bad index, a text where a number belongs, emptying a slot, and writing the read-only
// property 2, whose value must still be 1 afterwards.
TEST(PointSummaryOptions, SlotsOutsideTheArrayAndWrongValuesAreRefused) {
  auto options = NewOptions();
  EXPECT_EQ(SetSlot(options.Get(), 41, 3), E_INVALIDARG);
  EXPECT_EQ(SetSlot(options.Get(), -1, 3), E_INVALIDARG);
  uint16_t id = 0;
  EXPECT_EQ(options->get_Value_raw(10, &id, 41), E_INVALIDARG);
  EXPECT_EQ(options->set_Value(10, TStoredBinValue::Text("3"), 0, false, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(options->SetEmpty(10, 0, false, nullptr), KV_E_CANNOT_EMPTY);
  EXPECT_EQ(options->set_Value(2, TStoredBinValue::Of(kBinUnsigned, uint8_t(0)), 0, false, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(GetPropertyByte(options.Get(), 2), 1);
}

TEST(PointSummaryOptions, OnlyARealChangeIsRecorded) {
  auto options = NewOptions();
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("edit", nullptr, nullptr, false), S_OK);
  // Slot 0 already holds 2002 by default, so this write succeeds without adding a unit to the
  // context.
  ASSERT_EQ(SetSlot(options.Get(), 0, 2002, &ctx), S_OK);
  ASSERT_EQ(options->set_Value(1, TStoredBinValue::Text(GetPropertyString(options.Get(), 1)), 0, true, &ctx), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 0u) << "the same column and the same title change nothing";
  // Three writes with new values, to a slot, the title and the selection, give one unit each,
  // hence the count of 3.
  ASSERT_EQ(SetSlot(options.Get(), 0, 3, &ctx), S_OK);
  ASSERT_EQ(options->set_Value(1, TStoredBinValue::Text("Points"), 0, true, &ctx), S_OK);
  ASSERT_EQ(options->set_Value(11, TStoredBinValue::Of(kBinUnsigned, uint32_t(2)), 0, true, &ctx), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 3u);
  ctx.Release(false, false);
  // Position 1 is slot 0, behind the name: it was 3 before the release and is back at the default
  // 2002.
  EXPECT_EQ(RunColumns(options.Get()).at(1), 2002) << "undone with the context";
}

// Eight slots are filled, twice as many as the defaults, so a session that carried over only the
// first four would show a shorter list than its item.
TEST(PointSummaryOptions, ARunsSessionHoldsEverySlotOfItsItem) {
  ComPtr<IReportEngine> engine;
  auto* made = new CComObject<TPointSummaryEngine>();
  ASSERT_EQ(made->FinalConstruct(), S_OK);
  ASSERT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  // The engine object is itself the options item, reached through another interface, so the values
  // set here are the ones its session has to take over.
  auto item = engine.As<IPropertyObject>();
  ASSERT_TRUE(item);
  const std::vector<uint16_t> slots = {7, 8, 53, 54, 55, 57, 2001, 2000};
  for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(SetSlot(item.Get(), int32_t(i), slots[i]), S_OK);
  ASSERT_EQ(item->set_Value(11, TStoredBinValue::Of(kBinUnsigned, uint32_t(1)), 0, false, nullptr), S_OK);
  ASSERT_EQ(item->set_Value(1, TStoredBinValue::Text("Adjusted points"), 0, false, nullptr), S_OK);

  IEngineSession* session = nullptr;
  ASSERT_EQ(engine->CreateReportEngineSession(nullptr, nullptr, 0, nullptr, &session), S_OK);
  // The session arrives through a raw out pointer; adopting it leaves its release to the smart
  // pointer, also when a later assertion ends the test early.
  ComPtr<IEngineSession> held = ComPtr<IEngineSession>::Adopt(session);
  auto run = held.As<IPropertyObject>();
  ASSERT_TRUE(run);
  EXPECT_EQ(RunColumns(run.Get()), RunColumns(item.Get()));
  EXPECT_EQ(GetPropertyULong(run.Get(), 11), 1u);
  EXPECT_EQ(GetPropertyString(run.Get(), 1), "Adjusted points");
  EXPECT_TRUE(held.As<IDataObject>()) << "the item side of the handover";
}

}  // namespace
