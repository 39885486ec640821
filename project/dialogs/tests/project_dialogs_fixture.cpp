/*
 * Builds what the project dialog tests run on: registered host classes with sheet entries, the
 * module's strings and a fresh environment for each test. SetUp prepares these in a fixed order,
 * and the sheet entries are installed once per process. Objects made through New are kept in made_
 * and destroyed in TearDown. A test queues its answers first, then runs the dialog, then reads the
 * result from the object's properties, the prompt transcript or the undo manager.
 */
#include "project/dialogs/tests/project_dialogs_fixture.h"

#include <cstring>

#include "framework/module/module_instance.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "project/dialogs/project_prop_classes.h"

namespace kvproject::testing {
namespace {

// The module's strings these dialogs show, as its string table holds them.
#define KV_STRING(id, text) {"STRING", id, 0, reinterpret_cast<const unsigned char*>(text), sizeof(text) - 1}
// The length leaves out the closing zero of the literal, so "OK" is stored with length 2.
const ResourceEntry kStrings[] = {
    KV_STRING(1, "OK"),
    KV_STRING(2, "Cancel"),
    KV_STRING(128, "Ground Origin"),
    KV_STRING(129, "Parameters"),
    KV_STRING(130, "Grid->Ground"),
    KV_STRING(225, "Remote access"),
    KV_STRING(226, "Remote users..."),
};
#undef KV_STRING
const ResourceTable kStringTable{kStrings, sizeof kStrings / sizeof kStrings[0]};

// Null both when no factory is found and when it is of another class, so the one check after each
// call covers both.
TMapPropertyObjectFactory* HostFactory(REFCLSID clsid) {
  return dynamic_cast<TMapPropertyObjectFactory*>(KVFindPropertyObjectFactory(clsid));
}

// The coordinator's entry holds no value; the host's project needs a
// property of that id for the dialog to show the entry.
class NoValueProxy : public TPropertyProxy {
 public:
  explicit NoValueProxy(int32_t id) : TPropertyProxy(id, "", {kBinNone, 0, 1}, 0, 0) {}
};

// The sheet entries that the project module registers, and those the
// host's grid-to-ground class shows; once per process. The host's project
// reaches its job's properties through an aggregate, which its sheet does
// not list, so the job's own entries go on the job class.
void InstallSheets() {
  // SetUp runs for each test, but the factories found here are shared, so a second run would
  // insert the same entries again.
  static bool done = false;
  if (done) return;
  done = true;
  TMapPropertyObjectFactory* project = HostFactory(CLSID_HostProject);
  // A failed ASSERT leaves this function only; SetUp goes on with its next line.
  ASSERT_NE(project, nullptr);
  project->InsertProperty(new TIfacePropertyProxy(9, "Date created", 0x80, NewKVProjectDatePropClass(), "General", 1309));
  project->InsertProperty(new TIfacePropertyProxy(61, "Job type", 0, NewServerTypePropClass(), "General", 1361));

  TMapPropertyObjectFactory* job = HostFactory(CLSID_HostJob);
  ASSERT_NE(job, nullptr);
  // Id 98 is inserted twice on purpose: here as a property without a value, and below as the sheet
  // entry that shows it.
  job->InsertProperty(new NoValueProxy(98));
  job->InsertProperty(new TIfacePropertyProxy(28, "Coordinate system", 0x808000, nullptr, "", 1328));
  job->InsertProperty(new TIfacePropertyProxy(29, "Datum", 0x808000, nullptr, "", 1329));
  job->InsertProperty(new TIfacePropertyProxy(30, "", 0x800000, NewGridToGroundPropClass(), "", 1330));
  job->InsertProperty(new TIfacePropertyProxy(98, "", 0x800000, NewCoordinatorPropClass(), "", 1398));

  TMapPropertyObjectFactory* gtg = HostFactory(CLSID_HostGridToGround);
  ASSERT_NE(gtg, nullptr);
  gtg->InsertProperty(new TIfacePropertyProxy(17, "In use", 0, nullptr, "", 17));
  gtg->InsertProperty(new TIfacePropertyProxy(2, "Origin point", 0, nullptr, "Ground Origin", 20));
  gtg->InsertProperty(new TIfacePropertyProxy(4, "Parameter 4", 0, nullptr, "Parameters", 40));
  gtg->InsertProperty(new TIfacePropertyProxy(5, "Parameter 5", 0, nullptr, "Parameters", 50));
}

}  // namespace

void ProjectDialogsTest::SetUp() {
  kvui::ResetPromptScript();
  // The order matters: the host's classes must be registered before InstallSheets looks up their
  // factories.
  RegisterModuleResources(GetModuleInstance(), &kStringTable);
  RegisterHostObjectModel();
  InstallSheets();
  ASSERT_EQ(KVCoCreateEnvironment(true, &env_), S_OK);
}

void ProjectDialogsTest::TearDown() {
  kvui::ResetPromptScript();
  // The objects are destroyed explicitly, in the order they were made, so a job goes before its
  // grid-to-ground object. Clearing the list then drops the fixture's references.
  for (auto& o : made_) o->DestroyObject(0, nullptr);
  made_.clear();
}

// Answers null after a failed expectation, so a caller that goes on must be ready for it. A made
// object is also held in made_ and so outlives the test's own pointer.
ComPtr<IPropertyObject> ProjectDialogsTest::New(REFCLSID clsid) {
  ComPtr<IPropertyObject> o;
  IPropertyObjectFactory* factory = KVFindPropertyObjectFactory(clsid);
  EXPECT_NE(factory, nullptr);
  if (factory != nullptr) {
    EXPECT_EQ(KVCreatePropertyObject(factory, nullptr, &o), S_OK);
  }
  if (o) made_.push_back(o);
  return o;
}

ComPtr<IPropertyObject> ProjectDialogsTest::NewProject() { return New(CLSID_HostProject); }

ComPtr<IPropertyObject> ProjectDialogsTest::NewJob() {
  ComPtr<IPropertyObject> job = New(CLSID_HostJob);
  ComPtr<IPropertyObject> gtg = New(CLSID_HostGridToGround);
  EXPECT_EQ(job->set_Object(30, gtg.Get(), 0, nullptr, -1), S_OK);
  return job;
}

// The result of the call is not looked at, so the caller has to check the pointer.
ComPtr<IPropertyObject> ProjectDialogsTest::GridToGroundOf(IPropertyObject* project) {
  ComPtr<IPropertyObject> gtg;
  project->get_Object(30, &gtg, 0);
  return gtg;
}

ComPtr<IPropertyObjectSet> ProjectDialogsTest::SetOf(std::initializer_list<IPropertyObject*> objects) {
  ComPtr<IPropertyObjectSet> set;
  EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
  for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
  return set;
}

// The caption has to be that of the dialog meant to take the answer, which is "Job" for those from
// MakeProperties.
void ProjectDialogsTest::Answer(const std::string& caption, const char* answer) {
  kvui::AddScriptedAnswer({caption, std::nullopt, answer});
}

std::unique_ptr<CPropertiesDialog> ProjectDialogsTest::MakeProperties(IPropertyObjectSet* set) {
  CElementDialog* dialog = CreatePropertiesDialog(nullptr, "Job", set, env_.Get(), false, 0, 0, nullptr);
  // The cast is unchecked and relies on the creating function making a CPropertiesDialog. A null
  // dialog stays null, which callers test for, and the returned pointer owns the dialog.
  return std::unique_ptr<CPropertiesDialog>(static_cast<CPropertiesDialog*>(dialog));
}

int32_t ProjectDialogsTest::RunProperties(IPropertyObject* project) {
  // The set is a temporary: the reference held here is gone before DoModal runs.
  std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project}).Get());
  // -1 tells a dialog that could not be made from one closed with IDOK or IDCANCEL.
  return dialog ? dialog->DoModal() : -1;
}

// Covers the prompts since the last reset of the script, in their order; prompts without a warning
// are left out.
std::vector<std::string> ProjectDialogsTest::Warnings() {
  std::vector<std::string> warnings;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript())
    if (!r.warning.empty()) warnings.push_back(r.warning);
  return warnings;
}

size_t ProjectDialogsTest::UndoSteps() {
  // The cast goes down from IUnknown by way of IPropertyObjectEnvironment. Neither step is
  // checked, so env_ must hold the pointer that SetUp got.
  auto* environment = static_cast<TEnvironment*>(static_cast<IPropertyObjectEnvironment*>(env_.Get()));
  return environment->GetUndoManager()->GetStepCount(false);
}

uint32_t ProjectDialogsTest::U32(IPropertyObject* o, int32_t id) {
  // The start value is one that no test stores, so a read that delivers nothing is not mistaken
  // for job type 0.
  TBinValue<unsigned long> v(0xFFFFFFFFu);
  o->get_Value(id, &v, 0);
  return v.Get();
}

bool ProjectDialogsTest::Flag(IPropertyObject* o, int32_t id) {
  // Here a read that delivers nothing looks like false, and in Real below like 0.0.
  TBinValue<uint8_t> v(static_cast<uint8_t>(0));
  o->get_Value(id, &v, 0);
  return v.Get() != 0;
}

double ProjectDialogsTest::Real(IPropertyObject* o, int32_t id) {
  TBinValue<double> v(0.0);
  o->get_Value(id, &v, 0);
  return v.Get();
}

HRESULT ProjectDialogsTest::SetU32(IPropertyObject* o, int32_t id, uint32_t v) {
  return o->set_Value(id, TBinValue<unsigned long>(v), 0, 0, nullptr);
}

}  // namespace kvproject::testing
