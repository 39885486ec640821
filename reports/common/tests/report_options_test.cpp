// What every report engine shares: the read-only "Main" option, the classes
// an engine's command applies to, captions of this and other modules, and
// the project's linear unit name.
#include <gtest/gtest.h>

#include "framework/module/module_instance.h"
#include "framework/propobj/property_object_wrapper.h"
#include "framework/values/typed_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/framework/yqcom.h"
#include "reports/common/report_options.h"
#include "reports/common/report_strings.h"
#include "reports/common/report_units.h"

namespace {

// Checks the shared report helpers through their public calls. A small options class with "Main"
// as its one property is read and written through the property interface, as a caller would use
// it. The engine's class table, the captions and the unit name are checked without it. The caption
// and unit tests register or create what they need and take it back at the end, because the module
// registry is shared by the whole process.
constexpr CLSID CLSID_TestReportOptions = MakeGuid("b1000000-0000-4000-8000-0000000000b1");
constexpr CATID CATID_TestReportClass = MakeGuid("b1000000-0000-4000-8000-0000000000b2");

class TTestReportOptions : public TComObjectRoot, public TMapPropertyObject, public TReportMainFlag {
 public:
  class TTestReportOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TTestReportOptions> {
   public:
    // "Main" goes in only once Init has succeeded; a failure of Init is returned with no property
    // added.
    HRESULT InitFactory() {
      HRESULT hr = Init(nullptr, 0, "TestReportOptions");
      if (SUCCEEDED(hr)) InsertProperty(NewReportMainPropertyProxy<TTestReportOptions>());
      return hr;
    }
  };
  using FactoryClass = TTestReportOptionsFactory;
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_TestReportOptions; }
  KV_BEGIN_CATEGORY_MAP(TTestReportOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_TestReportClass)
  KV_END_CATEGORY_MAP()
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
};

// The first AddRef keeps the object alive while it is constructed. The ComPtr then takes a
// reference of its own and Release gives the first one back, so the caller ends up as the sole
// owner.
ComPtr<IPropertyObject> NewOptions() {
  auto* made = new CComPropertyObject<TTestReportOptions>(nullptr);
  made->AddRef();
  EXPECT_EQ(made->RunFinalConstruct(), S_OK);
  ComPtr<IPropertyObject> object(static_cast<IPropertyObject*>(made));
  made->Release();
  return object;
}

}  // namespace

TEST(ReportOptions, MainIsAReadOnlyByteThatIsAlwaysOne) {
  auto options = NewOptions();
  uint32_t flags = 0;
  ASSERT_EQ(GetFactory<TTestReportOptions>()->get_PropFlags(kReportMainPropertyId, &flags), S_OK);
  // Compares the whole word, so an additional flag fails as well as a missing one.
  EXPECT_EQ(flags, 0xC0u);
  YString name;
  ASSERT_EQ(GetFactory<TTestReportOptions>()->get_PropName(kReportMainPropertyId, &name), S_OK);
  EXPECT_EQ(name, "Main");

  TBinValue<unsigned char> main;
  EXPECT_EQ(options->get_Value(kReportMainPropertyId, &main, 0), S_OK);
  EXPECT_EQ(main.Get(), 1);
  // The raw read writes straight into the variable, so its type has to match the property's: one
  // unsigned byte.
  unsigned char raw = 0;
  EXPECT_EQ(options->get_Value_raw(kReportMainPropertyId, &raw, 0), S_OK);
  EXPECT_EQ(raw, 1);

  struct Case {
    TStoredBinValue value;
    HRESULT valid;
  };
  // The value's type is judged before its content: a double 1.0 is a wrong type although it equals
  // 1, while a byte 0 has the right type and is refused as read-only. Byte 1 is valid because it
  // is what the property already holds.
  const Case cases[] = {
      {TStoredBinValue::Of<uint8_t>(kBinUnsigned, 1), S_OK},
      {TStoredBinValue::Of<uint8_t>(kBinUnsigned, 0), KV_E_READ_ONLY},
      {TStoredBinValue::Of<double>(kBinFloat, 1.0), KV_E_WRONG_VALUE_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(options->IsValidValue(kReportMainPropertyId, c.value, 0), c.valid);
    // Setting is refused for all three, even for the 1 that IsValidValue accepts, and with the
    // same code whatever the type.
    EXPECT_EQ(options->set_Value(kReportMainPropertyId, c.value, 0, 0, nullptr), KV_E_READ_ONLY);
  }
  EXPECT_EQ(options->set_Value_raw(kReportMainPropertyId, &raw, 0, 0, nullptr), KV_E_READ_ONLY);
}

TEST(ReportOptions, EnginesApplyToNoSelectionAndToJobs) {
  // The table is an array of pointers to class ids that ends with a null pointer. The first two
  // entries are asserted before they are dereferenced, and the third must be the end mark.
  const GUID* const* table = ReportEngineApplicableClasses();
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table[0], nullptr);
  ASSERT_NE(table[1], nullptr);
  EXPECT_EQ(*table[0], GUID_NULL);
  EXPECT_EQ(*table[1], CLSID_HostJob);
  EXPECT_EQ(table[2], nullptr);
}

namespace {

// The length leaves out the closing zero: "Point Summary Report" has a sizeof of 21 and is entered
// as 20. This holds for literals only; for a pointer, sizeof would give the pointer's size.
#define KV_STRING(id, text) {"STRING", id, 0, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
const ResourceEntry kOwnStrings[] = {KV_STRING(100, "Point Summary Report")};
// Uses the same id as the table above, so a lookup in the wrong module returns a wrong caption
// instead of passing unnoticed.
const ResourceEntry kOtherStrings[] = {KV_STRING(100, "Other module's caption")};
#undef KV_STRING
const ResourceTable kOwnTable{kOwnStrings, 1};
const ResourceTable kOtherTable{kOtherStrings, 1};
// Only the address matters here: it serves as the other module's key.
const char kOtherModule = 'o';

}  // namespace

TEST(ReportStrings, CaptionsComeFromThisOrAnotherModulesTable) {
  RegisterModuleResources(GetModuleInstance(), &kOwnTable);
  RegisterModuleResources(&kOtherModule, &kOtherTable);
  EXPECT_EQ(LoadReportString(GetModuleInstance(), 100), "Point Summary Report");
  EXPECT_EQ(LoadReportString(&kOtherModule, 100), "Other module's caption");
  // An id without an entry gives an empty caption, not an error, and so does id 0.
  EXPECT_EQ(LoadReportString(GetModuleInstance(), 101), "");
  EXPECT_EQ(LoadReportString(GetModuleInstance(), 0), "");
  // The tables are taken out again so that later tests in the process do not find these captions.
  UnregisterModuleResources(&kOtherModule);
  UnregisterModuleResources(GetModuleInstance());
}

TEST(ReportUnits, TheLinearUnitNameComesFromTheProjectsUnitOptions) {
  RegisterHostObjectModel();
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &env), S_OK);
  ComPtr<IPropertyObject> feet;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostMetricUnit, env.Get(), &feet), S_OK);
  feet->set_Value(1, TStoredBinValue::Text("Survey feet"), 0, 0, nullptr);
  // 1200 / 3937 is about 0.3048006, the length of a survey foot in metres.
  feet->set_Value(2, TStoredBinValue::Of<double>(kBinFloat, 1200.0 / 3937.0), 0, 0, nullptr);
  ComPtr<IPropertyObject> units;
  ASSERT_EQ(KVCoGetProjectOptions(env.Get(), CLSID_HostUnitOptions, &units), S_OK);
  // The unit is created and named first, because property 31 is set here by the unit's name.
  ASSERT_EQ(units->set_Value(31, TStoredBinValue::Text("Survey feet"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(GetProjectLinearUnitName(env.Get()), "Survey feet");

  EXPECT_EQ(GetProjectLinearUnitName(nullptr), "") << "no environment, no options";
  // Property 31 refers to an object, so a null object clears it. The options themselves still
  // exist, which sets this case apart from the one without an environment.
  units->set_Object(31, nullptr, 0, nullptr, -1);
  EXPECT_EQ(GetProjectLinearUnitName(env.Get()), "") << "options without a unit";
  feet->DestroyObject(0, nullptr);
}
