// The exchange-XML file type and export filter as the host meets them: the
// built VumoData module registered in a temporary registry, its classes made
// by class id, and an export session run by the host's session runner.
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "exchangexml/export/exchange_xml_export_filter.h"
#include "exchangexml/export/exchange_xml_file.h"
#include "exchangexml/export/tests/export_test_support.h"
#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/host_environment.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"

namespace {

const char kThreePointJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/east.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Fences</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">E1</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">E2</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="5"><p id="1">E3</p><ref id="50" h="1"/></obj>
</objects>
)";

// Counts the objects it is asked about; can ask a session to stop at the
// first one, as a host's stop request arriving mid-run.
class CountingFilter : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~CountingFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject*) override {
    if (tested++ == 0 && stop_at_first != nullptr) stop_at_first->Stop();
    return kFilterAccepts;
  }
  int tested = 0;
  CThread* stop_at_first = nullptr;
};

std::string CategoryKey(REFCLSID clsid, REFGUID catid) {
  return "CLSID\\" + kv::GuidToText(clsid) + "\\Implemented Categories\\" + kv::GuidToText(catid);
}

TStoredBinValue GuidValue(const GUID& id) {
  return TStoredBinValue({kBinRecord, sizeof(GUID), 1}, &id);
}

class ExchangeFileTypeTest : public ExporterTest {
 protected:
  void SetUp() override {
    SetUserDir(folder.Path() + "/");
    SetAppDir(folder.Path() + "/");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    ASSERT_EQ(kv::SetRegistryFile(folder.File("registry.reg")), S_OK);
    ASSERT_EQ(kv::RegisterComModule(std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so"), S_OK) << kv::LastLoaderError();
    kv::InstallHostClassResolver();
    KVCoCreateLog("Host", &log);
    ASSERT_EQ(KVCoCreateHostEnvironment(log.Get(), nullptr, &host), S_OK);
  }
  void TearDown() override {
    host.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    SetUserDir("");
    SetAppDir("");
  }

  // A new exchange file object of the module, writing to `path`.
  ComPtr<IPropertyObject> NewFile(const std::string& path) {
    ComPtr<IPropertyObject> file = New(CLSID_ExchangeXMLFile);
    if (file) {
      EXPECT_EQ(file->set_Value(4, TextValue(path.c_str()), 0, 0, nullptr), S_OK);
    }
    return file;
  }
  ComPtr<IExportFilter> ModuleFilter() {
    ComPtr<IUnknown> object;
    EXPECT_EQ(KVCoFindObject(host.Get(), CLSID_ExchangeXMLExport, &object), S_OK);
    ComPtr<IExportFilter> filter;
    if (object) object->QueryInterface(IID_OF(IExportFilter), filter.AsVoidOut());
    return filter;
  }
  // The project loaded from the fixture, as the one-member source set of an
  // export.
  TComPropertyObjectSet Source() {
    Load(kThreePointJob);
    TComPropertyObjectSet source = TComPropertyObjectSet::NewObj(1, false);
    source.insert_ex(Obj(1), false, nullptr, -1);
    return source;
  }

  ComPtr<ILogStream> log;
  ComPtr<IUnknown> host;
};

TEST_F(ExchangeFileTypeTest, ModuleRegistersTheFileTypeAndTheExportFilterUnderTheirCategories) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID("Korvel.ExchangeXMLFile", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ExchangeXMLFile);
  ASSERT_EQ(CLSIDFromProgID("Korvel.ExchangeXMLExport.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_ExchangeXMLExport);

  kv::KeyTree registry;
  ASSERT_EQ(kv::ReadRegistry(&registry), S_OK);
  for (const CATID* catid : {&CATID_KorvelClass, &CATID_KorvelObject})
    EXPECT_TRUE(registry.KeyExists(CategoryKey(CLSID_ExchangeXMLFile, *catid))) << kv::GuidToText(*catid);
  for (const CATID* catid : {&CATID_KorvelClass, &CATID_KorvelCommand, &CATID_KorvelExportFilter, &CLSID_ExchangeXMLFile})
    EXPECT_TRUE(registry.KeyExists(CategoryKey(CLSID_ExchangeXMLExport, *catid))) << kv::GuidToText(*catid);
  EXPECT_FALSE(registry.KeyExists(CategoryKey(CLSID_ExchangeXMLExport, CATID_KorvelImportFilter)));

  // The host finds the filter for the file type by the type's class id.
  IUnknownIterator* found = nullptr;
  ASSERT_EQ(KVCoEnumObjectsOfCAT(host.Get(), CLSID_ExchangeXMLFile, false, &found), S_OK);
  std::unique_ptr<IUnknownIterator> walk(found);
  int exporters = 0;
  for (; walk->valid(); (*walk)++) {
    ComPtr<IExportFilter> filter;
    if (SUCCEEDED(walk->current()->QueryInterface(IID_OF(IExportFilter), filter.AsVoidOut())) && filter) ++exporters;
  }
  EXPECT_EQ(exporters, 1);
}

TEST_F(ExchangeFileTypeTest, ExportFilterOffersOneXmlFormatOfTheFileType) {
  ComPtr<IExportFilter> filter = ModuleFilter();
  ASSERT_TRUE(filter);
  auto* base = dynamic_cast<IExportFilterImpl*>(filter.Get());
  ASSERT_NE(base, nullptr);
  TFileFormat format;
  ASSERT_EQ(base->EnumFormats(0, &format), S_OK);
  EXPECT_EQ(format.format, CLSID_ExchangeXMLFile);
  EXPECT_EQ(format.name, "Exchange XML");
  EXPECT_EQ(format.mask, "*.xml");
  EXPECT_EQ(format.classes, std::vector<GUID>{CLSID_HostPoint});
  EXPECT_EQ(base->EnumFormats(1, &format), S_FALSE);
  EXPECT_EQ(base->SupportFileType(CLSID_ExchangeXMLFile), S_OK);

  uint32_t command_id = 0, priority = 0;
  ASSERT_EQ(base->get_CommandId(0, &command_id), S_OK);
  ASSERT_EQ(base->get_Priority(0, &priority), S_OK);
  EXPECT_EQ(command_id, 5085u);
  EXPECT_EQ(priority, 4000000u);

  ComPtr<IKorvelToolsClassCategory> categories;
  ASSERT_EQ(filter->QueryInterface(IID_OF(IKorvelToolsClassCategory), categories.AsVoidOut()), S_OK);
  EXPECT_EQ(categories->IsOfCategory(CLSID_ExchangeXMLFile), S_OK);
  EXPECT_EQ(categories->IsOfCategory(CATID_KorvelImportFilter), S_FALSE);
}

TEST_F(ExchangeFileTypeTest, FileObjectKeepsTheFileValuesOfTheHostFileClass) {
  ComPtr<IPropertyObject> file = NewFile("/jobs/a.xml");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->is_GUID(CLSID_HostFileObject), S_OK);
  EXPECT_EQ(file->is_GUID(CLSID_ExchangeXMLFile), S_OK);
  EXPECT_EQ(kv::FileObjectPath(file.Get()), "/jobs/a.xml");
  const GUID source_id = MakeGuid("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  ASSERT_EQ(file->set_Value(55, GuidValue(source_id), 0, 0, nullptr), S_OK);
  TStoredBinValue read;
  ASSERT_EQ(file->get_Value(55, &read, 0), S_OK);
  ASSERT_EQ(read.GetByteSize(), sizeof(GUID));
  EXPECT_EQ(*static_cast<const GUID*>(read.GetData()), source_id);
}

TEST_F(ExchangeFileTypeTest, FileObjectLinksToItsEnvironmentButHasNoModuleInformation) {
  ComPtr<IPropertyObject> file = New(CLSID_ExchangeXMLFile);
  ASSERT_TRUE(file);
  ComPtr<IKorvelToolsFile> host_file;
  ASSERT_EQ(file->QueryInterface(IID_OF(IKorvelToolsFile), host_file.AsVoidOut()), S_OK);

  IUnknown* got = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(host_file->GetEnvironment(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  // An environment without services is kept all the same.
  ASSERT_EQ(host_file->SetEnvironment(env.Get()), S_OK);
  ComPtr<IUnknown> kept;
  EXPECT_EQ(host_file->GetEnvironment(&kept), S_OK);
  EXPECT_EQ(kept.Get(), env.Get());
  ASSERT_EQ(host_file->SetEnvironment(host.Get()), S_OK);
  EXPECT_EQ(host_file->GetEnvironment(&kept), S_OK);
  EXPECT_EQ(kept.Get(), host.Get());

  EXPECT_EQ(host_file->GetRegObjInfo(nullptr), E_POINTER);
  IRegObjInformation* info = reinterpret_cast<IRegObjInformation*>(0x1);
  EXPECT_TRUE(FAILED(host_file->GetRegObjInfo(&info)));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(host_file->SetMessageLog(log.Get()), E_NOTIMPL);
}

TEST_F(ExchangeFileTypeTest, NewFileObjectIsTheSelectionSourceOfWhatItOwns) {
  ComPtr<IPropertyObject> file = New(CLSID_ExchangeXMLFile);
  ASSERT_TRUE(file);
  for (const char* name : {"F1", "F2"}) {
    ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
    ASSERT_EQ(point->set_Value(1, TextValue(name), 0, 0, nullptr), S_OK);
    ASSERT_EQ(point->set_Object(50, file.Get(), 0, nullptr, -1), S_OK);
  }
  ComPtr<IPropertyObjectSelectionSource> source;
  ASSERT_EQ(file->QueryInterface(IID_OF(IPropertyObjectSelectionSource), source.AsVoidOut()), S_OK);
  TComObject<CountingFilter>* every = nullptr;
  ASSERT_EQ(TComObject<CountingFilter>::Create(&every), S_OK);
  auto all = ComPtr<TComObject<CountingFilter>>::Adopt(every);
  ASSERT_EQ(source->UpdateSelectionByFilter(env.Get(), all.Get(), kSelectReplace, 0, 0), S_OK);
  ComPtr<IPropertyObjectSet> selection;
  ASSERT_EQ(source->GetSelection(&selection), S_OK);
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->count(), 2u);
}

TEST_F(ExchangeFileTypeTest, HostRunsTheExportSessionToAFileTheOutsideToolsRead) {
  const std::string path = folder.File("east.xml");
  ComPtr<IPropertyObject> file = NewFile(path);
  TComPropertyObjectSet source = Source();
  ComPtr<IExportFilter> filter = ModuleFilter();
  ASSERT_TRUE(filter && file);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(filter->CreateExportSession(file.Get(), source.get(), nullptr, host.Get(), 0, nullptr, &session), S_OK);
  ASSERT_TRUE(session);

  bool ended = false;
  HRESULT result = E_UNEXPECTED;
  ASSERT_EQ(THostEnvironment::From(host.Get())
                ->Runner()
                .Run(session.Get(), host.Get(), log.Get(), "Export", [&](HRESULT hr) {
                  ended = true;
                  result = hr;
                }),
            S_OK);
  ASSERT_TRUE(kvui::PumpUntil([&] { return ended; }, 20000));
  EXPECT_EQ(result, S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);

  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(OutsideToolsAccept(path));
  const std::string text = FileAsUtf8(path);
  EXPECT_NE(text.find("<RData status='Updated' Name='/jobs/east.kvp'>"), std::string::npos) << text;
  for (const char* point : {"Name='E1'", "Name='E2'", "Name='E3'", "<Layer"})
    EXPECT_NE(text.find(point), std::string::npos) << point;
}

TEST_F(ExchangeFileTypeTest, FailedWriteEndsTheSessionAsAFailure) {
  ComPtr<IPropertyObject> file = NewFile(folder.File("no such folder/east.xml"));
  TComPropertyObjectSet source = Source();
  ComPtr<IExportFilter> filter = ModuleFilter();
  ASSERT_TRUE(filter && file);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(filter->CreateExportSession(file.Get(), source.get(), nullptr, host.Get(), 0, nullptr, &session), S_OK);
  ASSERT_EQ(session->StartSession(host.Get(), log.Get()), S_OK);
  // Ending with commit waits for the worker without asking it to stop.
  session->EndSession(1);
  uint8_t percent = 0;
  EXPECT_TRUE(FAILED(session->GetProgressState(&percent)));
  EXPECT_EQ(percent, 100);
  EXPECT_FALSE(std::filesystem::exists(folder.File("no such folder")));
}

// The filter's session made in this binary, where the test can reach its
// worker and stop it while it writes.
TEST_F(ExchangeFileTypeTest, StopRequestedMidRunEndsWithOneAndLeavesNoFile) {
  const std::string path = folder.File("stopped.xml");
  ComPtr<IPropertyObject> file = NewFile(path);
  TComPropertyObjectSet source = Source();
  auto filter = ComPtr<CComObject<TExchangeXMLExportFilter>>(new CComObject<TExchangeXMLExportFilter>());
  TComObject<CountingFilter>* made = nullptr;
  ASSERT_EQ(TComObject<CountingFilter>::Create(&made), S_OK);
  auto counting = ComPtr<TComObject<CountingFilter>>::Adopt(made);

  ComPtr<IEngineSession> session;
  ASSERT_EQ(filter->CreateExportSession(file.Get(), source.get(), counting.Get(), host.Get(), 0, nullptr, &session),
            S_OK);
  CThread* worker = dynamic_cast<CThread*>(session.Get());
  ASSERT_NE(worker, nullptr);
  counting->stop_at_first = worker;
  ASSERT_EQ(session->StartSession(host.Get(), log.Get()), S_OK);
  // Ending with revert would ask for the stop itself: the worker ends first.
  worker->Wait(CThread::kInfinite);
  EXPECT_EQ(session->EndSession(0), S_OK);
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_FALSE);
  EXPECT_EQ(percent, 100);
  // The stop is seen before the next object: the layer was the only one.
  EXPECT_EQ(counting->tested, 1);
  // Nothing written, under the final name or any other.
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().filename().string().rfind("registry.reg", 0), 0u) << entry.path();
}

TEST(ExportSessionState, WriterCodesBecomeFailures) {
  EXPECT_EQ(ExportResultToSessionState(0), S_OK);
  EXPECT_EQ(ExportResultToSessionState(1), S_FALSE);
  for (DWORD code : {2u, 3u, 5u, 112u}) {
    const HRESULT state = ExportResultToSessionState(code);
    EXPECT_TRUE(FAILED(state)) << code;
    EXPECT_EQ(state, HRESULT_FROM_WIN32(code));
  }
}

}  // namespace
