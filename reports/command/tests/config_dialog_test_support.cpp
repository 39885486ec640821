/*
 * Sets up the surroundings the configuration dialog is tested in and reads back what it did. SetUp
 * makes the two engine classes creatable by class id and lists them in the report filter category,
 * then registers the module's texts and creates the environment; Item needs that first, since it
 * creates engines by class id. A test queues its answers, calls Run, which lets the dialog edit
 * the test's reports, and then reads warnings and message texts from the prompt transcript. Rules
 * decides what applies by the engines' row count and records sessions instead of making them.
 */
#include "reports/command/tests/config_dialog_test_support.h"

#include <fstream>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/propobj/factory_templates.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/values/typed_value.h"
#include "platform/com/categories.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/host_environment.h"
#include "platform/ui/ui.h"

template <int Kind>
const CategoryMapEntry* CDialogTestEngine<Kind>::GetCategoryMap() {
  static const CategoryMapEntry map[] = {{kCategoryImplemented, &CATID_KorvelClass},
                                         {kCategoryImplemented, &CATID_KorvelReportFilter},
                                         {kCategoryEnd, nullptr}};
  return map;
}

template <int Kind>
HRESULT CDialogTestEngine<Kind>::Factory::InitFactory() {
  HRESULT hr = this->Init(nullptr, 0, Kind == 1 ? "DialogSummaryEngine" : "DialogLogoEngine");
  if (FAILED(hr)) return hr;
  using P = CDialogTestEngine<Kind>;
  // Ids 1 and 3 are the ones NewDialogTestEngine, EngineName and EngineRows use to reach the
  // values.
  this->InsertProperty(new TPropertyProxyImp<P, YString>(1, "Name", 0, &P::GetName, &P::SetName, nullptr));
  this->InsertProperty(new TPropertyProxyImp<P, unsigned long>(3, "Rows", 0, &P::GetRows, &P::SetRows, nullptr));
  // Only kind 1 gets the element that shows "Name" on a "General" page. Kind 2 has the values
  // alone, which is why "Options" is disabled for a logo.
  if (Kind == 1) {
    auto* shown = CreatePropClass<StdElementPropertyClass>();
    // Holding a reference during the insertion keeps the object alive through any release made
    // meanwhile; afterwards it lives on the references the proxy holds.
    shown->InternalAddRef();
    this->InsertProperty(new TIfacePropertyProxy(1, "Name", 0, static_cast<IPropertyClass*>(shown), "General", 1101));
    shown->InternalRelease();
  }
  return S_OK;
}

template <int Kind>
CDialogTestEngine<Kind>::CDialogTestEngine() {
  // This name is what the templates list shows, and what the items list falls back to for an item
  // whose own name is empty.
  TPropertyObjectCommand::Init(Kind == 1 ? "Point Summary Report" : "Logo", "", 0x80, 0, 5201, 1, 0, 6101, nullptr,
                               GUID_NULL);
}

template <int Kind>
HRESULT CDialogTestEngine<Kind>::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_OF(IPropertyObjectCommand)) {
    *ppv = static_cast<IPropertyObjectCommand*>(this);
    static_cast<IPropertyObject*>(this)->AddRef();
    return S_OK;
  }
  return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
}

// The member functions are defined here rather than in the header, so both kinds are instantiated
// here for the tests to link against.
template class CDialogTestEngine<1>;
template class CDialogTestEngine<2>;

namespace {

template <int Kind>
HRESULT MakeBuiltin(REFIID riid, void** ppv) {
  ComPtr<IPropertyObject> object;
  HRESULT hr = KVCreatePropertyObject(GetFactory<CDialogTestEngine<Kind>>(), nullptr, &object);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(riid, ppv);
}

}  // namespace

TReportModuleStrings::TReportModuleStrings() { RegisterModuleResources(GetModuleInstance(), KvModuleResources()); }

TReportModuleStrings::~TReportModuleStrings() { UnregisterModuleResources(GetModuleInstance()); }

ComPtr<IPropertyObjectCommand> NewDialogTestEngine(int kind, const char* name, uint32_t rows) {
  ComPtr<IPropertyObjectCommand> engine;
  if (FAILED(CreateReportEngineObject(kind == 1 ? CLSID_DialogSummaryEngine : CLSID_DialogLogoEngine, &engine)))
    return nullptr;
  ComPtr<IPropertyObject> object;
  engine->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  object->set_Value(1, TBinValue<YString>(YString(name)), 0, 0, nullptr);
  object->set_Value(3, TBinValue<unsigned long>(rows), 0, 0, nullptr);
  return engine;
}

YString EngineName(IPropertyObjectCommand* engine) {
  ComPtr<IPropertyObject> object;
  engine->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  TBinValue<YString> v;
  object->get_Value(1, &v, 0);
  return v.Get();
}

uint32_t EngineRows(IPropertyObjectCommand* engine) {
  ComPtr<IPropertyObject> object;
  engine->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  TBinValue<unsigned long> v;
  object->get_Value(3, &v, 0);
  // rows_ is a uint32_t, so narrowing from unsigned long, which may be 64 bits wide, loses
  // nothing.
  return static_cast<uint32_t>(v.Get());
}

void ConfigDialogTest::SetUp() {
  kvui::ResetPromptScript();
  ASSERT_EQ(kv::SetRegistryFile(""), S_OK);
  GetFactory<CSummaryTestEngine>();
  GetFactory<CLogoTestEngine>();
  kv::RegisterBuiltinClass(CLSID_DialogSummaryEngine, &MakeBuiltin<1>);
  kv::RegisterBuiltinClass(CLSID_DialogLogoEngine, &MakeBuiltin<2>);
  ComPtr<ICatRegister> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                             categories.AsVoidOut()),
            S_OK);
  for (const CLSID& clsid : {CLSID_DialogSummaryEngine, CLSID_DialogLogoEngine})
    ASSERT_EQ(categories->RegisterClassImplCategories(clsid, 1, &CATID_KorvelReportFilter), S_OK);
  strings_ = std::make_unique<TReportModuleStrings>();
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &env_), S_OK);
}

// Undoes SetUp with users before what they use: the environment goes first, then the texts, then
// the engine classes.
void ConfigDialogTest::TearDown() {
  env_.Reset();
  strings_.reset();
  kv::RegisterBuiltinClass(CLSID_DialogSummaryEngine, nullptr);
  kv::RegisterBuiltinClass(CLSID_DialogLogoEngine, nullptr);
  kv::SetRegistryFile("");
  kvui::ResetPromptScript();
}

TReportItem ConfigDialogTest::Item(const char* name, uint32_t rows, int kind) {
  TReportItem item;
  item.engine = NewDialogTestEngine(kind, name, rows);
  item.class_id = kind == 1 ? CLSID_DialogSummaryEngine : CLSID_DialogLogoEngine;
  return item;
}

TUserReport ConfigDialogTest::Report(const char* name, std::vector<TReportItem> items, int32_t format,
                                     int32_t command_id) {
  TUserReport report;
  report.name = name;
  report.output_format = format;
  report.command_id = command_id;
  report.items = std::move(items);
  return report;
}

TReportDialogRules ConfigDialogTest::Rules() {
  TReportDialogRules rules;
  rules.item_applies = [](const TReportItem& item, IUnknown*, IPropertyObjectSet*) {
    // IsOpaque is tested first because EngineRows uses the engine without a null check.
    return !item.IsOpaque() && EngineRows(item.engine.Get()) != 0;
  };
  // rules is captured by copy, so item_applies has to be set above: the copy is taken at this
  // point and would otherwise hold an empty function. A reference could dangle once Rules returns.
  rules.report_applies = [rules](const TUserReport& report, IUnknown* env, IPropertyObjectSet* selection) {
    for (const TReportItem& item : report.items)
      if (rules.item_applies(item, env, selection)) return true;
    return false;
  };
  // Captures the fixture, so the rules must not outlive the test. E_NOTIMPL keeps a report from
  // running, while sessions_made_ shows which were asked for.
  rules.make_session = [this](TUserReport& report, IPropertyObjectSet*, IUnknown*, IPropertyObjectCommand*,
                              IEngineSession** out) {
    sessions_made_.push_back(report.name);
    *out = nullptr;
    return E_NOTIMPL;
  };
  return rules;
}

// Answers queue up and are given during Run, so a test adds them beforehand. caption names the
// window an answer is for.
void ConfigDialogTest::Answer(const char* answer, const char* caption) {
  kvui::AddScriptedAnswer({caption, std::nullopt, answer});
}

std::vector<std::string> ConfigDialogTest::Warnings() {
  std::vector<std::string> warnings;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript())
    if (!r.warning.empty()) warnings.push_back(r.warning);
  return warnings;
}

std::vector<std::string> ConfigDialogTest::MessageTexts() {
  std::vector<std::string> texts;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript())
    if (r.kind == "MessageBox") texts.push_back(r.caption + ": " + r.text);
  return texts;
}

int32_t ConfigDialogTest::Run(std::vector<TUserReport>& reports) {
  return RunReportConfigurationDialog(nullptr, env_.Get(), nullptr, &reports, nullptr, Rules());
}

std::vector<std::string> ConfigDialogTest::Names(const std::vector<TUserReport>& reports) {
  std::vector<std::string> names;
  for (const TUserReport& report : reports) names.push_back(report.name);
  return names;
}

std::vector<std::string> ConfigDialogTest::ItemNames(const TUserReport& report) {
  std::vector<std::string> names;
  // An opaque item has no engine to ask, so it gets "?" before EngineName would use the pointer.
  for (const TReportItem& item : report.items) names.push_back(item.IsOpaque() ? "?" : EngineName(item.engine.Get()));
  return names;
}
