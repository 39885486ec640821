#include "processing/engine/options/tests/options_fixture.h"

#include "framework/strings/module_string.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_factory.h"
#include "platform/ui/prompt_script.h"

namespace kvprocessing::testing {

YString StringOf(uint32_t id) { return LoadModuleString(id); }

void OptionsTest::SetUp() {
  kvui::ResetPromptScript();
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
