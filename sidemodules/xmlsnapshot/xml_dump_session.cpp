#include "sidemodules/xmlsnapshot/xml_dump_session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/com/data_object.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/tables/table_views.h"
#include "platform/host/views/property_object_view.h"
#include "platform/regkeys/object_keys.h"
#include "sidemodules/xmlsnapshot/dump_text.h"

namespace {

constexpr int32_t kTabsForFullProgress = 25;
constexpr int32_t kLastWorkingPercent = 99;

struct ExtraTab {
  const char* name;
  const CLSID* view;
};
constexpr ExtraTab kExtraTabs[] = {{"Codes", &CLSID_HostCodesTableView}, {"Layers", &CLSID_HostLayersTableView}};

template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}

bool CarriesOptions(IUnknown* command) {
  ComPtr<IKorvelToolsClassCategory> category;
  return SUCCEEDED(command->QueryInterface(IID_OF(IKorvelToolsClassCategory), category.AsVoidOut())) && category &&
         category->IsOfCategory(CATID_KorvelOptions) == S_OK;
}

// The view's CF_TEXT text up to its terminating zero; none when the view
// gives no text.
std::optional<std::string> ViewText(IPropertyObjectView* view) {
  ComPtr<IDataObject> data;
  if (FAILED(view->SaveToDataObject(&data)) || !data) return std::nullopt;
  FORMATETC format;
  format.cfFormat = CF_TEXT;
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = -1;
  format.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  if (data->GetData(&format, &medium) != S_OK) return std::nullopt;
  std::optional<std::string> text;
  if (medium.tymed == TYMED_HGLOBAL) {
    const size_t size = GlobalSize(medium.hGlobal);
    if (const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
      text.emplace(bytes, strnlen(bytes, size));  // never past the block
      GlobalUnlock(medium.hGlobal);
    }
  }
  ReleaseStgMedium(&medium);
  return text;
}

}  // namespace

TXMLDumpExportFilterSession::~TXMLDumpExportFilterSession() { StopAndJoin(); }

HRESULT TXMLDumpExportFilterSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IEngineSession>(this, iid, IID_IUnknown, ppv) ||
      Answer<IEngineSession>(this, iid, IID_OF(IEngineSession), ppv) ||
      Answer<IFilterSessionSetup>(this, iid, IID_OF(IFilterSessionSetup), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

int32_t TXMLDumpExportFilterSession::ProgressOfTabs(int32_t tab_count) {
  return std::min(std::max(tab_count, 0) * kLastWorkingPercent / kTabsForFullProgress, kLastWorkingPercent);
}

IUnknown* TXMLDumpExportFilterSession::SessionEnvironment() const {
  return GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
}

TGenericRegistryKey TXMLDumpExportFilterSession::ScratchKey() const {
  return TGenericRegistryKey(TSettingKeyScheme::Root(), kScratchKey, 0, true);
}

void TXMLDumpExportFilterSession::DropWork() {
  file_.Discard();
  TGenericRegistryKey scratch(TSettingKeyScheme::Root(), kScratchKey, 0, false);
  if (scratch) scratch.Delete();
  commands_.reset();
  holds_commands_.store(false);
  finished_ = true;
}

HRESULT TXMLDumpExportFilterSession::Fail(HRESULT code, const std::string& text) {
  LogStream().Message(text, 4);
  DropWork();
  return code;
}

HRESULT TXMLDumpExportFilterSession::PrepareSession() {
  const std::string target = GetFileName();
  if (!file_.Create(target)) {
    const bool exists = file_.ErrorNumber() == EEXIST;
    return Fail(exists ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) : E_FAIL,
                exists ? "The file \"" + target + "\" exists already: the XML dump was not written"
                       : "Cannot write the XML dump: " + file_.Error());
  }
  ComPtr<IUnknown> root;
  if (FAILED(KVCoGetRootEnvironment(SessionEnvironment(), &root)) || !root)
    return Fail(E_POINTER, "Cannot write the XML dump: the host gives no environment");
  root_environment_ = root;
  IUnknownIterator* commands = nullptr;
  if (FAILED(KVCoEnumObjectsOfCAT(root_environment_.Get(), CATID_KorvelCommand, true, &commands)) ||
      commands == nullptr)
    return Fail(E_POINTER, "Cannot write the XML dump: the host lists no commands");
  commands_.reset(commands);
  holds_commands_.store(true);
  file_.Write("<?xml version=\"1.0\"?>\n<Dump>\n<TabularView>\n");
  if (file_.Failed()) return Fail(E_FAIL, "Cannot write the XML dump: " + file_.Error());
  return S_OK;
}

std::optional<TXMLDumpExportFilterSession::Tab> TXMLDumpExportFilterSession::NextTab() {
  for (; commands_ && commands_->valid(); ++(*commands_)) {
    IUnknown* object = commands_->current();
    if (object == nullptr) continue;
    if (CarriesOptions(object)) {
      ComPtr<IPropertyObject> options;
      if (SUCCEEDED(object->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut())) && options) {
        TComPropertyObjectFactory factory(options->GetMapFactory());
        WriteObjectIntoScratchKey(options.Get(), factory.get(), factory.get_default_name(), factory.enumerate());
      }
      continue;
    }
    ComPtr<IPropertyObjectCommand> command;
    if (FAILED(object->QueryInterface(IID_OF(IPropertyObjectCommand), command.AsVoidOut())) || !command) continue;
    uint32_t priority = 0;
    if (FAILED(command->get_Priority(0, &priority)) || priority < kFirstTabPriority || priority > kLastTabPriority)
      continue;
    CLSID clsid{};
    if (KVCoGetObjectCLSID(root_environment_.Get(), object, &clsid) != S_OK) continue;
    Tab tab;
    YString name;
    if (SUCCEEDED(command->get_Name(0, nullptr, &name))) tab.name = name;
    tab.view = clsid;
    ++(*commands_);  // the walk goes on behind this command at the next step
    tab_count_.fetch_add(1);
    return tab;
  }
  if (extra_tab_index_ < static_cast<int32_t>(std::size(kExtraTabs))) {
    const ExtraTab& extra = kExtraTabs[extra_tab_index_++];
    tab_count_.fetch_add(1);
    return Tab{extra.name, *extra.view, true};
  }
  return std::nullopt;
}

void TXMLDumpExportFilterSession::WriteTab(const Tab& tab) {
  IPropertyObject* project = Project();
  ComPtr<IPropertyObjectView> view;
  KVCoFindView(root_environment_.Get(), project, tab.view, &view);
  // Only the extra tabs are opened by the dump; other views are written
  // when the user has them open.
  if (!view && tab.extra && project != nullptr) {
    TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
    selection.insert(project, false);
    if (KVCoExecCommand(root_environment_.Get(), tab.view, selection.get(), 0, 0, nullptr, nullptr, nullptr,
                        false) == S_OK)
      KVCoFindView(root_environment_.Get(), project, tab.view, &view);
  }
  if (!view) return;
  const std::optional<std::string> text = ViewText(view.Get());
  if (!text) return;
  const std::string shown = xmldump::CutDumpOrderSections(*text);
  xmldump::NoteLostLines("Tab name", tab.name, &lost_);
  xmldump::NoteLostLines("Tab '" + kv::xml::XmlHoldable(tab.name) + "' line", shown, &lost_);
  file_.Write("  <Tab Name=\"" + xmldump::EscapeXml(tab.name) + "\">\n");
  file_.Write(xmldump::EscapeXml(shown));
  file_.Write("  </Tab>\n");
}

void TXMLDumpExportFilterSession::WriteObjectIntoScratchKey(IPropertyObject* object, IPropertyObjectFactory* factory,
                                                            const YString& name, const std::vector<int32_t>& walk) {
  if (name.empty()) return;
  TGenericRegistryKey page(ScratchKey(), name, 0, true);
  if (!page) return;
  WriteObjectToKey(page, TComPropertyObject(object), TComPropertyObjectFactory(factory), walk, true, true, true);
}

HRESULT TXMLDumpExportFilterSession::Commit() {
  if (finished_) return S_OK;
  if (std::optional<Tab> tab = NextTab()) {
    WriteTab(*tab);
    if (file_.Failed()) return Fail(E_FAIL, "Cannot write the XML dump: " + file_.Error());
    // The worker sets the progress of the tabs taken so far.
    if (!StartThread()) return Fail(E_OUTOFMEMORY, "Cannot write the XML dump: no worker thread");
    return kSessionGoesOn;
  }
  return Finish();
}

HRESULT TXMLDumpExportFilterSession::Finish() {
  IPropertyObject* project = Project();
  ComPtr<IServiceProvider> services;
  ComPtr<IPropertyObjectSet> options;
  IUnknown* environment = SessionEnvironment();
  if (environment != nullptr &&
      SUCCEEDED(environment->QueryInterface(IID_IServiceProvider, services.AsVoidOut())) && services &&
      SUCCEEDED(services->QueryService(CATID_KorvelOptions, IID_OF(IPropertyObjectSet), options.AsVoidOut())) &&
      options) {
    const uint32_t count = options->count();
    for (uint32_t i = 0; i < count; ++i) {
      ComPtr<IPropertyObject> object;
      if (FAILED(options->get_at(i, &object)) || !object) continue;
      TComPropertyObjectFactory factory(object->GetMapFactory());
      const YString name = factory.get_default_name();
      const std::vector<int32_t> walk = factory.enumerate();
      // The job options stand for the project: its values go under their name.
      if (object->is_GUID(CLSID_HostJobOptions) == S_OK && project != nullptr) {
        WriteObjectIntoScratchKey(project, project->GetMapFactory(), name, walk);
      } else {
        WriteObjectIntoScratchKey(object.Get(), factory.get(), name, walk);
      }
    }
  }
  file_.Write("</TabularView>\n");
  std::string configuration = "  <JobConfiguration>\r\n";
  TGenericRegistryKey scratch = ScratchKey();
  for (TGenRegKeyIterator it(scratch); it;) xmldump::AppendConfigurationPage(TGenericRegistryKey(it++, 0), configuration);
  configuration += "  </JobConfiguration>\r\n";
  file_.Write(configuration);
  scratch.Delete();
  commands_.reset();
  holds_commands_.store(false);
  file_.Write("</Dump>\n");
  if (!file_.Publish()) {
    const bool exists = file_.ErrorNumber() == EEXIST;
    return Fail(exists ? HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) : E_FAIL,
                exists ? "The file \"" + std::string(GetFileName()) + "\" appeared meanwhile: the XML dump was not written"
                       : "Cannot write the XML dump: " + file_.Error());
  }
  finished_ = true;
  // XML has no way to write a control character or a byte that is no
  // UTF-8 (a Latin-1 name): the file holds the lines without them, which
  // the user is told, naming them.
  if (!lost_.empty()) AddMessageLog(kLogWarning, kv::xml::XmlLostTextsWarning("an XML dump", lost_));
  SetProgress(100);
  return S_OK;
}

HRESULT TXMLDumpExportFilterSession::Revert() {
  DropWork();
  return S_OK;
}

uint32_t TXMLDumpExportFilterSession::Run() {
  const uint32_t result = IExportFilterSessionImpl<CThread>::Run();
  if (holds_commands_.load()) SetProgress(ProgressOfTabs(tab_count_.load()));
  return result;
}

namespace xmldump {
HRESULT MakeDumpSession(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<TXMLDumpExportFilterSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = session->FinalConstruct();
  if (FAILED(hr)) {
    delete session;
    return hr;
  }
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}
}  // namespace xmldump
