#include "processing/engine/options/tests/options_fixture.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_factory.h"
#include "platform/ui/prompt_script.h"

namespace kvprocessing::testing {
namespace {

// The module's strings the options show, as its string table holds them.
#define KV_STRING(id, text) {"STRING", id, 0, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
const ResourceEntry kStrings[] = {
    KV_STRING(102, "Omnisat PostProcess Options"),
    KV_STRING(103, "Process/Omnisat PostProcess\\General"),
    KV_STRING(104, "General"),
    KV_STRING(105, "System"),
    KV_STRING(106, "Omnisat"),
    KV_STRING(107, "GPS Only"),
    KV_STRING(108, "Elevation Mask"),
    KV_STRING(109, "Min observation time(sec)"),
    KV_STRING(111, "Auto"),
    KV_STRING(112, "Fixed Time"),
    KV_STRING(113, "General\\Static\\Minimum duration"),
    KV_STRING(135, "Enable continuous kinematic"),
    KV_STRING(154, "Auto"),
    KV_STRING(171, "Engine Mode:"),
    KV_STRING(172, "PP L1&L2"),
    KV_STRING(173, "PP L1 Only"),
    KV_STRING(174, "PP L2 Only"),
    KV_STRING(175, "PP L1c"),
    KV_STRING(176, "General\\Static"),
    KV_STRING(177, "PP Code Diff"),
    KV_STRING(178, "PP L1+L2"),
    KV_STRING(179, "PP L1-L2"),
    KV_STRING(180, "PP L1&L2c"),
    KV_STRING(181, "PP VLBL"),
    KV_STRING(182, "PP Wide Lane"),
    KV_STRING(183, "RTK Fixed"),
    KV_STRING(184, "RTK Code Only"),
    KV_STRING(185, "RTK L1 Only"),
    KV_STRING(186, "RTK L2 Only"),
    KV_STRING(187, "General\\Stop&Go"),
    KV_STRING(188, "General\\Kinematic"),
    KV_STRING(189, "Save Residuals"),
    KV_STRING(193, "General\\Troposphere"),
    KV_STRING(194, "Default meteo param at height:"),
    KV_STRING(195, "Dry temperature: (\xC2\xB0"
                   "C)"),
    KV_STRING(196, "Pressure: (mBar)"),
    KV_STRING(197, "Humidity: (%)"),
    KV_STRING(198, "Troposphere parameters are applied in all non-RTK modes"),
    KV_STRING(203, "Process/Omnisat PostProcess\\Engine"),
    KV_STRING(204, "Process/Omnisat PostProcess\\Troposphere"),
    KV_STRING(206, "Use Meteo Model"),
    KV_STRING(207, "Troposhepre model:"),
    KV_STRING(208, "Goad && Goodman"),
    KV_STRING(209, "Niell"),
    KV_STRING(210, "UNBabc"),
    KV_STRING(211, "General\\Troposphere\\Estimate Zenith Troposphere Delay (for static only)"),
    KV_STRING(212, "Use"),
    KV_STRING(213, "if minimum observation length (km)"),
    KV_STRING(214, "and minimum observation duration (h)"),
    KV_STRING(215, "Duration of constant zenith path delay (h)"),
    KV_STRING(216, "Compute DOPs"),
    KV_STRING(218, "Max length of vector(km)"),
    KV_STRING(221, "Auto import"),
    KV_STRING(222, "Use auto import"),
    KV_STRING(223, "Setup"),
    KV_STRING(224, "Enable go kinematic"),
};
#undef KV_STRING
const ResourceTable kStringTable{kStrings, sizeof kStrings / sizeof kStrings[0]};

}  // namespace

YString StringOf(uint32_t id) { return LoadModuleString(id); }

void OptionsTest::SetUp() {
  kvui::ResetPromptScript();
  RegisterModuleResources(GetModuleInstance(), &kStringTable);
  RegisterHostObjectModel();
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &env_), S_OK);
  ASSERT_NE(Factory(), nullptr);
}

void OptionsTest::TearDown() { kvui::ResetPromptScript(); }

ComPtr<IPropertyObject> OptionsTest::NewOptions() {
  ComPtr<IPropertyObject> o;
  EXPECT_EQ(CreateProcessingOptions(&o), S_OK);
  return o;
}

ComPtr<IPropertyObjectSet> OptionsTest::SetOf(std::initializer_list<IPropertyObject*> objects) {
  ComPtr<IPropertyObjectSet> set;
  EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
  for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
  return set;
}

std::unique_ptr<CPropertiesDialog> OptionsTest::OpenDialog(IPropertyObjectSet* set) {
  CElementDialog* made = CreatePropertiesDialog(nullptr, "Options", set, env_.Get(), false, 0, 0, nullptr);
  std::unique_ptr<CPropertiesDialog> dialog(static_cast<CPropertiesDialog*>(made));
  if (dialog) {
    EXPECT_TRUE(dialog->Create());
  }
  return dialog;
}

ComPtr<IPropertyClass> OptionsTest::ClassOf(int32_t id) {
  ComPtr<IPropertyClass> cls;
  if (IUnknown* c = Factory()->get_class(id)) c->QueryInterface(IID_OF(IPropertyClass), cls.AsVoidOut());
  return cls;
}

double OptionsTest::Real(IPropertyObject* o, int32_t id) {
  TBinValue<double> v(-1.0);
  o->get_Value(id, &v, 0);
  return v.Get();
}

int64_t OptionsTest::Int(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  if (o->get_Value(id, &v, 0) != S_OK) return -999;
  return ValueAsInteger(v).value_or(-999);
}

YString OptionsTest::Text(IPropertyObject* o, int32_t id) {
  TBinValue<YString> v;
  o->get_Value(id, &v, 0);
  return v.Get();
}

}  // namespace kvprocessing::testing
