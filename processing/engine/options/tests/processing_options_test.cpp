// The options object: defaults, one notice per change, the meteo bounds,
// the empty longest vector, the read-only troposphere note, and the copy a
// run takes.
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/propobj/value_proxies.h"
#include "platform/framework/propclass/value_text.h"
#include "processing/engine/options/tests/options_fixture.h"

using namespace kvprocessing;
using namespace kvprocessing::testing;

namespace {

// A typed value of the option's own kind.
TStoredBinValue ValueFor(int32_t id, double v) {
  _bin_value_descr descr{};
  TProcessingOptions::OptionsFactory()->get_PropType(id, &descr);
  if (descr.type == kBinFloat) return TStoredBinValue::Of<double>(kBinFloat, v);
  if (descr.size == 1) return TStoredBinValue::Of<uint8_t>(kBinUnsigned, static_cast<uint8_t>(v));
  if (descr.type == kBinSigned) return TStoredBinValue::Of<int32_t>(kBinSigned, static_cast<int32_t>(v));
  return TStoredBinValue::Of<uint32_t>(kBinUnsigned, static_cast<uint32_t>(v));
}

double Number(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  o->get_Value(id, &v, 0);
  if (v.GetType() == kBinFloat) return *static_cast<const double*>(v.GetData());
  return static_cast<double>(ValueAsInteger(v).value_or(-999));
}

struct Option {
  int32_t id;
  const char* name;
  double default_value;
  double other_value;  // a valid value other than the default
};

// Every option with a value, its name and its default.
const Option kOptions[] = {
    {kOptElevationMask, "ElevationMask", 15, 10},
    {kOptSatSystem, "SatSystem", 0, 1},
    {kOptMinTimeType, "MinTimeType", 1, 0},
    {kOptMinTime, "MinTime", 60, 600},
    {kOptEnableKinematic, "EnableKinematic", 1, 0},
    {kOptStaticEngine, "StaticEngine", 0, 13},
    {kOptStopGoEngine, "StopGoEngine", 0, 10},
    {kOptKinematicEngine, "KinematicEngine", 0, 8},
    {kOptSaveResidiuls, "SaveResidiuls", 0, 1},
    {kOptTropoModel, "TropoModel", 0, 2},
    {kOptUseMeteoModel, "UseMeteoModel", 0, 1},
    {kOptTropoHeight, "TropoHeight", 0.0, 1500.25},
    {kOptTropoDryTemp, "TropoDryTemp", 20.0, -12.5},
    {kOptTropoPressure, "TropoPressure", 1013.2, 950.0},
    {kOptTropoHumidity, "TropoHumidity", 50.0, 85.0},
    {kOptUseEstimateZenithPathDelay, "UseEstimateZenithPathDelay", 0, 1},
    {kOptEZPDMinLength, "EZPD_MinLength", 50.0, 20.0},
    {kOptEZPDDuration, "EZPD_Duration", 2.0, 4.5},
    {kOptEZPDDurationOfConstant, "EZPD_DurationOfConstant", 0.5, 0.25},
    {kOptDoCountDOPs, "DoCountDOPs", 1, 0},
    {kOptMaxBLLen, "MaxBLLen", 0, 50},
    {kOptUseAutoImport, "UseAutoImport", 0, 1},
    {kOptEnableGo, "EnableGo", 0, 1},
};

}  // namespace

TEST_F(OptionsTest, NewOptionsHoldTheDefaultsUnderTheirNames) {
  ComPtr<IPropertyObject> options = NewOptions();
  for (const Option& o : kOptions) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(Number(options.Get(), o.id), o.default_value);
    int32_t found = 0;
    EXPECT_EQ(Factory()->FindProp(o.name, &found), S_OK);
    EXPECT_EQ(found, o.id);
  }
  int32_t warning = 0;
  EXPECT_EQ(Factory()->FindProp("TropoWarning", &warning), S_OK);
  EXPECT_EQ(warning, kOptTropoWarning);
  EXPECT_EQ(Factory()->get_name(), "GPSProcessOptions");
  EXPECT_EQ(KVGetClassCaption(Factory()), "Omnisat PostProcess Options");
  for (int32_t unused : {14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 43})
    EXPECT_EQ(Factory()->has_Prop(unused), S_FALSE) << unused;
}

TEST_F(OptionsTest, AChangeSendsOneNoticeAndAnUnchangedValueNone) {
  ComPtr<IPropertyObject> options = NewOptions();
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  for (const Option& o : kOptions) {
    SCOPED_TRACE(o.name);
    PostRecorder posts(options.Get());
    EXPECT_EQ(options->set_Value(o.id, ValueFor(o.id, o.default_value), 0, 1, nullptr), S_OK);
    EXPECT_TRUE(posts.actions.empty()) << "the value it already has";

    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Options", env.Get(), true), S_OK);
    EXPECT_EQ(options->set_Value(o.id, ValueFor(o.id, o.other_value), 0, 1, &ctx), S_OK);
    EXPECT_EQ(posts.actions, std::vector<int32_t>{o.id}) << "one notice, the id as its action";
    EXPECT_EQ(Number(options.Get(), o.id), o.other_value);
    // The notice carried the old value: rolling the change back restores it.
    ctx.Release(false, false);
    EXPECT_EQ(Number(options.Get(), o.id), o.default_value);
  }
}

TEST_F(OptionsTest, MeteoValuesAreValidOnlyStrictlyInsideTheirBounds) {
  ComPtr<IPropertyObject> options = NewOptions();
  const HRESULT out = KV_E_OPTION_OUT_OF_RANGE;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    int32_t id;
    double value;
    HRESULT expected;
  };
  const Case cases[] = {
      {kOptTropoHeight, -5000, out},       {kOptTropoHeight, -4999.9999, S_OK}, {kOptTropoHeight, 8999.9999, S_OK},
      {kOptTropoHeight, 9000, out},        {kOptTropoDryTemp, -70, out},        {kOptTropoDryTemp, -69.9999, S_OK},
      {kOptTropoDryTemp, 69.9999, S_OK},   {kOptTropoDryTemp, 70, out},         {kOptTropoPressure, 900, out},
      {kOptTropoPressure, 900.0001, S_OK}, {kOptTropoPressure, 1199.9999, S_OK}, {kOptTropoPressure, 1200, out},
      {kOptTropoHumidity, 0, out},         {kOptTropoHumidity, 0.0001, S_OK},   {kOptTropoHumidity, 99.9999, S_OK},
      {kOptTropoHumidity, 100, out},       {kOptTropoPressure, nan, out},       {kOptTropoHeight, -1e300, out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.id << " " << c.value);
    EXPECT_EQ(options->IsValidValue(c.id, TStoredBinValue::Of<double>(kBinFloat, c.value), 0), c.expected);
  }
  EXPECT_EQ(options->IsValidValue(kOptTropoPressure, TStoredBinValue::Text("1000"), 0), KV_E_WRONG_VALUE_TYPE);
  // Validity is asked, not enforced: the setter stores what it is given.
  ASSERT_EQ(options->set_Value(kOptTropoPressure, TStoredBinValue::Of<double>(kBinFloat, 1500.0), 0, 0, nullptr), S_OK);
  EXPECT_EQ(Real(options.Get(), kOptTropoPressure), 1500.0);
}

TEST_F(OptionsTest, TheLongestVectorIsEmptyAtZeroAndEmptyingItSendsOneNotice) {
  ComPtr<IPropertyObject> options = NewOptions();
  auto* proxy = Factory()->GetMapFactoryImpl()->FindProxy(kOptMaxBLLen, true);
  ASSERT_NE(proxy, nullptr);
  TMapPropertyObjectImp* object = options->GetMapObject();
  EXPECT_EQ(proxy->IsEmpty(object, 0), 0) << "0 is no limit";
  EXPECT_EQ(proxy->IsValidEmpty(object), S_OK);
  EXPECT_EQ(Int(options.Get(), kOptMaxBLLen), 0) << "an empty limit reads 0";

  PostRecorder posts(options.Get());
  EXPECT_EQ(options->SetEmpty(kOptMaxBLLen, 0, 1, nullptr), S_OK);
  EXPECT_TRUE(posts.actions.empty()) << "empty already";

  ASSERT_EQ(options->set_Value(kOptMaxBLLen, ValueFor(kOptMaxBLLen, 50), 0, 1, nullptr), S_OK);
  EXPECT_EQ(proxy->IsEmpty(object, 0), 1);
  posts.actions.clear();
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Options", env.Get(), true), S_OK);
  EXPECT_EQ(options->SetEmpty(kOptMaxBLLen, 0, 1, &ctx), S_OK);
  EXPECT_EQ(posts.actions, std::vector<int32_t>{kOptMaxBLLen});
  EXPECT_EQ(Int(options.Get(), kOptMaxBLLen), 0);
  ctx.Release(false, false);
  EXPECT_EQ(Int(options.Get(), kOptMaxBLLen), 50) << "the notice kept the old limit";
}

TEST_F(OptionsTest, TheTroposphereNoteIsAFixedTextNobodyWrites) {
  ComPtr<IPropertyObject> options = NewOptions();
  const YString note = "Troposphere parameters are applied in all non-RTK modes";
  EXPECT_EQ(Text(options.Get(), kOptTropoWarning), note);
  struct Case {
    TStoredBinValue value;
    HRESULT valid;
  };
  const Case cases[] = {{TStoredBinValue::Text(note), S_OK},
                        {TStoredBinValue::Text("Anything else"), KV_E_READ_ONLY},
                        {TStoredBinValue::Of<double>(kBinFloat, 1.0), KV_E_WRONG_VALUE_TYPE}};
  for (const Case& c : cases) {
    EXPECT_EQ(options->IsValidValue(kOptTropoWarning, c.value, 0), c.valid);
    EXPECT_EQ(options->set_Value(kOptTropoWarning, c.value, 0, 1, nullptr), KV_E_READ_ONLY) << "even the same text";
  }
  EXPECT_EQ(options->set_Value_raw(kOptTropoWarning, &note, 0, 1, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(Text(options.Get(), kOptTropoWarning), note);
  uint32_t flags = 0;
  Factory()->get_PropFlags(kOptTropoWarning, &flags);
  EXPECT_EQ(flags & 128u, 128u);
}

TEST_F(OptionsTest, TheFactoryMakesNoStandaloneOptions) {
  ComPtr<IPropertyObject> made;
  EXPECT_EQ(Factory()->CreateObject(&made, nullptr), E_FAIL);
  EXPECT_FALSE(made);
  EXPECT_EQ(Factory()->CreateObject(nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(FAILED(KVCreatePropertyObject(Factory(), nullptr, &made)));
  EXPECT_EQ(NewOptions()->GetMapFactory(), Factory()) << "the copies a run keeps show through the options factory";
}

TEST_F(OptionsTest, ValuesReadBackAsWrittenTypedAndRaw) {
  ComPtr<IPropertyObject> options = NewOptions();
  for (const Option& o : kOptions) {
    SCOPED_TRACE(o.name);
    ASSERT_EQ(options->set_Value(o.id, ValueFor(o.id, o.other_value), 0, 0, nullptr), S_OK);
    EXPECT_EQ(Number(options.Get(), o.id), o.other_value);
    // The raw form holds the option's own width.
    TStoredBinValue typed = ValueFor(o.id, o.default_value);
    ASSERT_EQ(options->set_Value_raw(o.id, typed.GetData(), 0, 0, nullptr), S_OK);
    unsigned char raw[8] = {};
    ASSERT_EQ(options->get_Value_raw(o.id, raw, 0), S_OK);
    EXPECT_EQ(std::memcmp(raw, typed.GetData(), typed.GetByteSize()), 0);
  }
  // A value of another integer width is taken; another kind is refused.
  EXPECT_EQ(options->set_Value(kOptMinTime, TStoredBinValue::Of<uint16_t>(kBinUnsigned, 300), 0, 0, nullptr), S_OK);
  EXPECT_EQ(Int(options.Get(), kOptMinTime), 300);
  EXPECT_EQ(options->set_Value(kOptElevationMask, TStoredBinValue::Text("20"), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
}

// What a run does when it is made: the engine's values are copied into the
// run's own options, which later edits of the engine do not reach.
TEST_F(OptionsTest, ACopyTakesEveryValueAndKeepsThemWhenTheSourceChanges) {
  ComPtr<IPropertyObject> engine = NewOptions(), run = NewOptions();
  for (const Option& o : kOptions)
    ASSERT_EQ(engine->set_Value(o.id, ValueFor(o.id, o.other_value), 0, 0, nullptr), S_OK);
  ASSERT_EQ(engine->CopyObject(run.Get(), 0, nullptr), S_OK);
  for (const Option& o : kOptions) EXPECT_EQ(Number(run.Get(), o.id), o.other_value) << o.name;

  for (const Option& o : kOptions)
    ASSERT_EQ(engine->set_Value(o.id, ValueFor(o.id, o.default_value), 0, 0, nullptr), S_OK);
  for (const Option& o : kOptions) EXPECT_EQ(Number(run.Get(), o.id), o.other_value) << o.name;

  // An empty limit copies as empty.
  ASSERT_EQ(engine->CopyObject(run.Get(), 0, nullptr), S_OK);
  EXPECT_EQ(Int(run.Get(), kOptMaxBLLen), 0);
}
