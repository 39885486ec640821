// The module set of a job, and the project class as the host finds it.
#include <fstream>
#include <optional>

#include "platform/com/service_provider.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/storage/storage.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

// Lives on the test's stack: the counts mean nothing.
template <class I>
class Unowned : public I {
 public:
  // Code under test may count references as it likes: Release never reports zero and nothing is
  // deleted. In return the object has to outlive every pointer handed out.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

// The application's default module set: writes down the names it is asked
// to hand over (none for "all of them").
class RecordingModuleSet : public Unowned<IRegObjInformation> {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // Only these two interfaces are answered, so a caller asking for another one is refused.
    if (iid != IID_IUnknown && iid != IID_OF(IRegObjInformation)) return E_NOINTERFACE;
    *ppv = static_cast<IRegObjInformation*>(this);
    return S_OK;
  }
  HRESULT EnumModules(uint32_t, YString*, YString*) override { return S_FALSE; }
  // The default set is only meant to be copied from. A caller that tried to load a module through
  // it would get this failure.
  HRESULT LoadModule(const char16_t*, ILogStream*, uint32_t) override { return E_UNEXPECTED; }
  HRESULT GetObjectClassId(IUnknown*, CLSID*) override { return E_NOTIMPL; }
  HRESULT CopyModuleInfo(const char16_t* name, IRegObjInformation* target) override {
    // A null name and an empty one are different requests, null for the whole set and "" for an
    // entry with no name. The optional keeps them apart.
    names.push_back(name != nullptr ? std::optional<std::u16string>(name) : std::nullopt);
    // Kept only to be compared with the object the project hands out, so no reference is taken.
    targets.push_back(target);
    return S_OK;
  }
  HRESULT EnumCommands(uint32_t, CLSID*) override { return S_FALSE; }
  std::vector<std::optional<std::u16string>> names;
  std::vector<IRegObjInformation*> targets;
};

// Stands in the place of the application: the project asks its environment for the default module
// set by service id, and this one leads to the recording set.
class ServingEnvironment : public Unowned<IServiceProvider> {
 public:
  explicit ServingEnvironment(IRegObjInformation* defaults) : defaults_(defaults) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid != IID_IUnknown && iid != IID_OF(IServiceProvider)) return E_NOINTERFACE;
    *ppv = static_cast<IServiceProvider*>(this);
    return S_OK;
  }
  HRESULT QueryService(REFGUID service, REFIID iid, void** ppv) override {
    *ppv = nullptr;
    // The service is passed on as a query, so the caller gets the interface it asked for or the
    // refusal of the set itself.
    if (service == CATID_KorvelDefaultModuleSet) return defaults_->QueryInterface(iid, ppv);
    return E_NOINTERFACE;
  }

 private:
  IRegObjInformation* defaults_;
};

class ProjectModuleSet : public ProjectModuleTest {
 protected:
  void SetUp() override {
    ProjectModuleTest::SetUp();
    project_ = NewProject();
    file_ = As<IKorvelToolsProject>(project_.Get());
    ASSERT_TRUE(file_);
    // The environment must be known before the first GetRegObjInfo, because the default set is
    // found through it.
    ASSERT_EQ(file_->SetEnvironment(&environment_), S_OK);
  }
  std::u16string ListFile(const std::string& bytes) {
    const std::string path = Path("modules.txt");
    // Binary mode keeps the line ends exactly as the test spells them. The temporary stream is
    // closed at the end of the statement, so the file is complete before its path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return Wide(path);
  }
  ComPtr<IRegObjInformation> Info() {
    ComPtr<IRegObjInformation> info;
    EXPECT_EQ(file_->GetRegObjInfo(&info), S_OK);
    return info;
  }

  // The order of the members matters. environment_ takes the address of defaults_, and both are
  // declared before the project pointers, so they are destroyed after them.
  RecordingModuleSet defaults_;
  ServingEnvironment environment_{&defaults_};
  ComPtr<IPropertyObject> project_;
  ComPtr<IKorvelToolsProject> file_;
};

TEST_F(ProjectModuleSet, AListFileNamesTheModulesInOrderAfterAnEmptyFirstEntry) {
  // The blank line in the middle counts as an entry, while the line end after b does not open
  // another one, and the carriage returns are dropped. With the leading empty entry this gives "",
  // "a", "", "b".
  const std::u16string list = ListFile("a\r\n\r\nb\r\n");
  ASSERT_EQ(file_->InitProject(list.c_str()), S_OK);
  EXPECT_EQ(Text(project_.Get(), kJobKind), "Korvel Tools Job");
  ComPtr<IRegObjInformation> info = Info();
  using Name = std::optional<std::u16string>;
  EXPECT_EQ(defaults_.names, (std::vector<Name>{u"", u"a", u"", u"b"}));
  // Each of the four copies must go into the one object that the project returned, not into
  // separate ones.
  for (IRegObjInformation* target : defaults_.targets) EXPECT_EQ(target, info.Get());
  // Filled once: a second request hands out the same object.
  ComPtr<IRegObjInformation> again = Info();
  EXPECT_EQ(again.Get(), info.Get());
  EXPECT_EQ(defaults_.names.size(), 4u);
}

TEST_F(ProjectModuleSet, WithoutAListTheWholeDefaultSetIsTakenOnce) {
  ASSERT_EQ(file_->InitProject(nullptr), S_OK);
  ComPtr<IRegObjInformation> info = Info();
  ASSERT_EQ(defaults_.names.size(), 1u);
  // The single request carries a null name, which stands for all modules, and not an empty one.
  EXPECT_FALSE(defaults_.names[0].has_value());

  // Starting over gives a fresh object, filled again on the next request.
  ASSERT_EQ(file_->InitProject(nullptr), S_OK);
  ComPtr<IRegObjInformation> fresh = Info();
  // info still holds the first object, so its address cannot have been used again and different
  // pointers really mean different objects.
  EXPECT_NE(fresh.Get(), info.Get());
  // One request from before the restart and one from after it: the recording set is not cleared in
  // between.
  EXPECT_EQ(defaults_.names.size(), 2u);
}

TEST_F(ProjectModuleSet, AMissingListFileFailsBeforeTheJobKindIsWritten) {
  const std::u16string missing = Wide(Path("none.txt"));
  // The system's error number is wrapped as a Win32 code: ENOENT is 2, which gives 0x80070002.
  EXPECT_EQ(file_->InitProject(missing.c_str()), HRESULT_FROM_WIN32(ENOENT));
  EXPECT_EQ(Text(project_.Get(), kJobKind), "");
  // The empty first entry stays: the set is that one name.
  Info();
  using Name = std::optional<std::u16string>;
  EXPECT_EQ(defaults_.names, (std::vector<Name>{u""}));
}

TEST_F(ProjectModuleSet, ALoadedJobAlwaysTakesTheDefaultSet) {
  const std::u16string list = ListFile("a\n");
  ASSERT_EQ(file_->InitProject(list.c_str()), S_OK);
  // The load comes after the list was read but before anyone asked for the module set, so it has
  // to discard the pending names.
  ASSERT_EQ(As<IPersistFile>(project_.Get())->Load(nullptr, STGM_CREATE), S_OK);
  Info();
  ASSERT_EQ(defaults_.names.size(), 1u);
  // Had the list survived, the requests would be "" and "a". One null name shows that the default
  // set took its place.
  EXPECT_FALSE(defaults_.names[0].has_value());
}

TEST_F(ProjectModuleSet, TheHostMakesTheProjectByItsProgId) {
  CLSID clsid{};
  // The ProgId is looked up in the temporary registry, so this also shows that registering the
  // module wrote the entry.
  ASSERT_EQ(CLSIDFromProgID(u"Korvel.KorvelToolsProject.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_KorvelToolsProject);
  ComPtr<IPropertyObject> project = New(clsid);
  ASSERT_TRUE(project);
  ComPtr<IKorvelToolsClassCategory> categories = As<IKorvelToolsClassCategory>(project.Get());
  ASSERT_TRUE(categories);
  for (const CATID& cat : {CATID_KorvelClass, CATID_KorvelObject, CATID_KorvelFile})
    EXPECT_EQ(categories->IsOfCategory(cat), S_OK);
  IPropertyObjectFactory* factory = project->GetMapFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->get_name(), "KorvelToolsProject");
  // Every interface of a job document is answered.
  EXPECT_TRUE(As<IPersistFile>(project.Get()));
  EXPECT_TRUE(As<IObjectHandleMap>(project.Get()));
  EXPECT_TRUE(As<ISrcHandle2ObjectMap>(project.Get()));
  EXPECT_TRUE(As<IObjWithEventsMaskMap>(project.Get()));
  EXPECT_TRUE(As<IKorvelToolsFile>(project.Get()));
}

}  // namespace
