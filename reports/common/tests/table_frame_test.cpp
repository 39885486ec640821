// The table report frame on a small options class of its own (three column
// slots, a slot that stores 48 as 60 the way the baseline report does): the
// column list a run reads, change notices only on a real change, the
// read-only "Main", and the rows a job owns at any depth.
#include <gtest/gtest.h>

#include "framework/propobj/property_access.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "reports/common/table_frame_options.h"
#include "reports/common/table_frame_rows.h"

namespace {

// Runs the table frame on an options class with three slots, writing through the property
// interface and reading back with the same functions a table run uses. A slot value passes the
// proxy, then the module's mapping, then the comparison with the stored id, and only a difference
// reaches the change notice. The column tests need nothing but a fresh options object; the row
// test builds a host environment with a small tree of owned objects.
inline constexpr CLSID CLSID_TestTableOptions = MakeGuid("0b3f2d6e-8a51-4c7e-9d20-6f1e5a4b3c21");

// Passes itself to the base, which therefore calls this class's StoredColumn at compile time,
// without a virtual function.
class TTestTableOptions : public TTableReportOptions<TTestTableOptions, 3> {
 public:
  class Factory : public TMapPropertyObjectFactory_Obj_A<TTestTableOptions> {
   public:
    // Registers in the order 1, 10, 2, as the base asks; there are no options of its own in
    // between. The first failure stops the rest and is returned.
    HRESULT InitFactory() {
      HRESULT hr = Init(nullptr, 0, "TestTableOptions");
      if (SUCCEEDED(hr)) hr = InsertNameAndColumns(this);
      if (SUCCEEDED(hr)) hr = InsertMain(this);
      return hr;
    }
  };
  using FactoryClass = Factory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_TestTableOptions; }
  KV_BEGIN_CATEGORY_MAP(TTestTableOptions)
  KV_END_CATEGORY_MAP()

  TTestTableOptions() {
    // One default for three slots: slot 0 gets 7, the others stay 0, so an untouched object lists
    // a single chosen column.
    static constexpr uint16_t kDefaults[] = {7};
    SetTableDefaults("Test table", kDefaults);
  }
  // Hides the base's version. SetColumn applies it before comparing and storing, so 48 never gets
  // into a slot.
  static uint16_t StoredColumn(uint16_t value) { return value == 48 ? 60 : value; }
};

ComPtr<IPropertyObject> NewOptions() {
  TComObject<TTestTableOptions>* made = nullptr;
  EXPECT_EQ(TComObject<TTestTableOptions>::Create(&made), S_OK);
  return ComPtr<IPropertyObject>::Adopt(made);
}

// The flag and the context go together: without a context the call passes false and null.
HRESULT SetSlot(IPropertyObject* o, int32_t index, uint16_t id, POExecutionContext* ctx = nullptr) {
  return o->set_Value(10, TStoredBinValue::Of(kBinUnsigned, id), index, ctx != nullptr, ctx);
}

constexpr uint16_t kLeading[] = {1, 2};

TEST(TableFrameColumns, TheListIsTheLeadingColumnsThenTheSlotsUpToTheFirstZeroOrFFFF) {
  struct Case {
    std::vector<uint16_t> slots;
    std::vector<uint16_t> run;
  } cases[] = {
      {{0, 5, 6}, {1, 2}},              // all of them end at once
      {{5, 0xFFFF, 6}, {1, 2, 5}},      // 0xFFFF ends the list too
      {{5, 0, 6}, {1, 2, 5}},           // a middle 0 ends it: later slots are ignored
      {{5, 5, 6}, {1, 2, 5, 5, 6}},     // a column chosen twice is listed twice; three slots, no end mark
      {{48, 0, 0}, {1, 2, 60}},         // the module's stored id
  };
  // For {48, 0, 0}, slot 0 stores 60, the reader appends it to the leading 1 and 2, and the 0 in
  // slot 1 ends the list: {1, 2, 60}.
  for (const Case& c : cases) {
    auto options = NewOptions();
    // Writes every slot, zeros included, so the default 7 in slot 0 cannot leak into a case.
    for (size_t i = 0; i < c.slots.size(); ++i) ASSERT_EQ(SetSlot(options.Get(), int32_t(i), c.slots[i]), S_OK);
    EXPECT_EQ(table_frame::ReadColumnList(options.Get(), kLeading, 3), c.run);
  }
  EXPECT_EQ(table_frame::ReadColumnList(NewOptions().Get(), kLeading, 3), (std::vector<uint16_t>{1, 2, 7}))
      << "the defaults fill the first slots";
  // Without options the leading columns still come back.
  EXPECT_EQ(table_frame::ReadColumnList(nullptr, kLeading, 3), (std::vector<uint16_t>{1, 2}));
}

TEST(TableFrameColumns, OnlyARealChangeIsNoticedAfterTheModuleMapsTheValue) {
  auto options = NewOptions();
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("edit", nullptr, nullptr, false), S_OK);
  // Slot 0 already holds 7 and the title is already "Test table", so both setters return before
  // OnSetValue and the context records no unit.
  ASSERT_EQ(SetSlot(options.Get(), 0, 7, &ctx), S_OK);
  ASSERT_EQ(options->set_Value(1, TStoredBinValue::Text("Test table"), 0, true, &ctx), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 0u);
  // Slot 1 goes from 0 to 60, the first real change.
  ASSERT_EQ(SetSlot(options.Get(), 1, 48, &ctx), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 1u);
  // 48 is mapped to 60 before the comparison and so equals the stored id. Comparing the incoming
  // 48 with the stored 60 would record another unit each time.
  ASSERT_EQ(SetSlot(options.Get(), 1, 48, &ctx), S_OK);
  ASSERT_EQ(SetSlot(options.Get(), 1, 60, &ctx), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 1u) << "48 stored as 60 is no change from 60";
  ctx.Release(true, false);
}

TEST(TableFrameColumns, SlotsOutsideTheArrayEmptyValuesAndMainAreRefused) {
  auto options = NewOptions();
  // Index 3 is the first beyond slots 0 to 2. SetColumn indexes its array without a check, so the
  // proxy has to stop it.
  EXPECT_EQ(SetSlot(options.Get(), 3, 5), E_INVALIDARG);
  // Text is not converted, even when it reads as a number.
  EXPECT_EQ(options->set_Value(10, TStoredBinValue::Text("5"), 0, false, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(options->SetEmpty(10, 0, false, nullptr), KV_E_CANNOT_EMPTY);
  // The byte has the right type, so the refusal is due to the property being read-only.
  EXPECT_EQ(options->set_Value(2, TStoredBinValue::Of(kBinUnsigned, uint8_t(0)), 0, false, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(GetPropertyByte(options.Get(), 2), 1);
  uint32_t dims = 0;
  ASSERT_EQ(options->get_ValueDims(10, &dims), S_OK);
  EXPECT_EQ(dims, 3u);
}

TEST(TableFrameRows, AJobsObjectsOfAClassAtAnyDepthOfOwnership) {
  RegisterHostObjectModel();
  ComPtr<IUnknown> root;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ComPtr<IPropertyObject> job, file, a, b, layer;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &job), S_OK);
  KVCoGetNewObj(CLSID_HostFileObject, root.Get(), &file);
  KVCoGetNewObj(CLSID_HostPoint, root.Get(), &a);
  KVCoGetNewObj(CLSID_HostPoint, root.Get(), &b);
  KVCoGetNewObj(CLSID_HostLayer, root.Get(), &layer);
  a->set_Value(1, TStoredBinValue::Text("owned by the job"), 0, 0, nullptr);
  b->set_Value(1, TStoredBinValue::Text("owned by an imported file"), 0, 0, nullptr);
  // Property 50 is set on the owned object and names its owner; read from the owner, it gives the
  // members. The job gets the first point, the file and the layer, and the file gets the second
  // point.
  ASSERT_EQ(a->set_Object(50, job.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(file->set_Object(50, job.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(b->set_Object(50, file.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(layer->set_Object(50, job.Get(), 0, nullptr, -1), S_OK);
  // The search starts with the job, meets the first point, the file and the layer, and queues all
  // three as possible owners. Only when it reaches the file does it find the second point, so the
  // job's own point is at index 0 and the file's at 1. The layer is searched too but not listed,
  // as its class differs.
  const TComPropertyObjectSet points = table_frame::OwnedObjectsOfClass(job.Get(), CLSID_HostPoint);
  ASSERT_EQ(points.count(), 2u);
  EXPECT_EQ(GetPropertyString(points.get_at(0).get(), 1), "owned by the job");
  EXPECT_EQ(GetPropertyString(points.get_at(1).get(), 1), "owned by an imported file");
  // A null job gives an empty set that can still be counted.
  EXPECT_EQ(table_frame::OwnedObjectsOfClass(nullptr, CLSID_HostPoint).count(), 0u);
  DestroyWithOwned(job.Get());
}

}  // namespace
