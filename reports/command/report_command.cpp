/*
 * Offers the user's reports as sub-commands of one host command and runs them. Sub id 0 is the
 * configuration, 1 an unnamed entry after it, and report i of reports_ has sub id i + 2, an offset
 * that is_applicable, execute and CreateEngineSession rely on. BuildSubCommands fills the list and
 * the sub-commands from the reports file, and runs again once the configuration has been saved.
 * execute packs the sub id into session flags, by which CreateEngineSession chooses between the
 * configuration and a report session.
 */
#include "reports/command/report_command.h"

#include <string>

#include "framework/strings/module_string.h"
#include "framework/module/module_instance.h"
#include "platform/com/service_provider.h"
#include "platform/framework/stored_value.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/current_filter.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/user_interface_update.h"
#include "reports/command/report_dialog_hook.h"
#include "reports/command/report_session.h"


namespace {

constexpr uint32_t kCommandGroup = 0x400;
constexpr uint16_t kShortcutF9 = 120;
constexpr uint16_t kShortcutFlag = 0x800;
constexpr uint32_t kCommandFlags = 1;
constexpr uint32_t kPriority = 2000;
constexpr int32_t kMainProperty = 2;  // "Main" of the table engines' options

bool IsFolder(IPropertyObject* object) { return object != nullptr && object->is_GUID(CLSID_HostJob) == S_OK; }

TComPropertyObject FirstObject(IPropertyObjectSet* selection) {
  if (selection == nullptr || selection->count() == 0) return {};
  ComPtr<IPropertyObject> first;
  selection->get_at(0, &first);
  return TComPropertyObject(first.Get());
}

// The "Main" option of an item's engine: true when it reads as true.
bool IsMainItem(IPropertyObject* options) {
  TStoredBinValue main;
  if (FAILED(options->get_Value(kMainProperty, &main, 0)) || main.GetData() == nullptr) return false;
  // The value's type is not looked at: one nonzero byte is enough, so a one-byte 1 and a four-byte
  // 1 both read as true.
  const auto* bytes = static_cast<const uint8_t*>(main.GetData());
  for (uint32_t i = 0; i < main.GetByteSize(); ++i)
    if (bytes[i] != 0) return true;
  return false;
}

// Without an environment or the service this does nothing and reports nothing, so the
// configuration does not fail for want of a refresh.
void AskForUserInterfaceUpdate(IUnknown* environment) {
  ComPtr<IServiceProvider> services;
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services)
    return;
  ComPtr<IUserInterfaceUpdate> update;
  if (SUCCEEDED(services->QueryService(IID_IUserInterfaceUpdate, IID_IUserInterfaceUpdate, update.AsVoidOut())) &&
      update)
    update->UpdateUserInterface();
}

void LogNotice(IUnknown* environment, const std::string& text) {
  ComPtr<IServiceProvider> services;
  ComPtr<ILogStream> log;
  if (environment == nullptr ||
      FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services ||
      FAILED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut())) || !log)
    return;
  TComLogStream section(log.Get(), "Report", 0);
  if (section) section.get()->Message(text, kLogInfo, nullptr, nullptr, 0, nullptr);
}

}  // namespace

// Searches upward from the first id, so a gap left by a deleted report is used again: with the
// first and third ids taken, the second is given. The answer is 0, the mark of a report without an
// id, when the range is full.
int32_t FindFreeCommandId(const std::vector<TUserReport>& reports) {
  for (int32_t id = kFirstUserReportCommandId; id <= kLastUserReportCommandId; ++id) {
    bool taken = false;
    for (const TUserReport& report : reports) taken = taken || report.command_id == id;
    if (!taken) return id;
  }
  return 0;
}

bool IsFolderOrNothing(IPropertyObjectSet* selection) {
  TComPropertyObject first = FirstObject(selection);
  return !first || IsFolder(first.get());
}

// Opaque items and engines without options have no say. With an object selected, one "Main" item
// that does not apply rules the report out; on the folder or with nothing selected, one "Main"
// item that applies is enough. So a report with one of each can run on the folder but not on an
// object. Without "Main" items, any item that applies will do.
bool IsReportApplicable(const TUserReport& report, IUnknown* environment, IPropertyObjectSet* selection) {
  bool some_applies = false, main_applies = false, main_fails = false;
  for (const TReportItem& item : report.items) {
    if (item.IsOpaque()) continue;
    ComPtr<IPropertyObject> options;
    if (FAILED(item.engine->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut())) || !options) continue;
    const bool applies = IsItemApplicable(item, environment, selection);
    some_applies = some_applies || applies;
    // The conditional picks the variable to set, not a value: main_applies or main_fails.
    if (IsMainItem(options.Get())) (applies ? main_applies : main_fails) = true;
  }
  if (!IsFolderOrNothing(selection)) return !main_fails && some_applies;
  return main_applies || (!main_fails && some_applies);
}

TReportCommand::TReportCommand() { BuildSubCommands(); }

TReportCommand::~TReportCommand() = default;

HRESULT TReportCommand::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered through one fixed base, because COM wants the same pointer for it each
  // time and this object has several interface bases.
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (riid == IID_OF(IPictureSource))
    *ppv = static_cast<IPictureSource*>(this);
  else if (riid == IID_OF(IEngine))
    *ppv = static_cast<IEngine*>(this);
  else if (riid == IID_OF(IKorvelToolsClassCategory))
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT TReportCommand::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TReportCommand::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

void TReportCommand::BuildSubCommands() {
  uint32_t count = 0;
  get_SubIdCount(&count);
  // Goes from the last sub id down, so that no removal shifts one still to be removed.
  for (int32_t sub = static_cast<int32_t>(count) - 1; sub >= 0; --sub) RemoveSubId(sub);
  reports_.clear();
  Init(LoadModuleString(kStrReportConfiguration) + "...", LoadModuleString(kStrReportConfigurationComment),
       kCommandGroup, kShortcutF9, kReportConfigurationCommandId, kCommandFlags, 0, kPriority, GetModuleInstance(),
       GUID_NULL);
  ReadUserReports(UserReportsReadPath(), reports_);  // a missing or damaged file gives no reports
  // Ids are stored one by one, so each search sees those just given. If only the second of three
  // reports has an id, the first of the range, the other two get the next two ids. With the range
  // full, a report keeps 0.
  for (TUserReport& report : reports_)
    if (report.command_id == 0) report.command_id = FindFreeCommandId(reports_);

  const TCommandEntry* main = GetEntry(0);
  if (main == nullptr || reports_.empty()) return;
  // A copy, so that the values used below do not hang on the entry's address while AddSubId adds
  // more entries.
  const TCommandEntry configuration = *main;
  // Has to be added ahead of the reports: it takes sub id 1, which makes the first report 2.
  AddSubId("", "", configuration.group, configuration.shortcut, 0, configuration.property_id,
           configuration.priority - 1, configuration.menu_name.empty() ? configuration.name : configuration.menu_name,
           GUID_NULL);
  for (size_t i = 0; i < reports_.size(); ++i) {
    const TUserReport& report = reports_[i];
    const YString comment = LoadModuleString(kStrExecuteReport) + "'" + report.name + "'\n" + report.name;
    // The first nine reports get the digits 1 to 9: i = 0 gives 0x31 | 0x800 = 0x831, i = 8 gives
    // 0x839. Later ones get 0, no shortcut.
    const uint16_t shortcut = i < 9 ? static_cast<uint16_t>(('1' + i) | kShortcutFlag) : 0;
    AddSubId(report.name, comment, configuration.group, shortcut, static_cast<uint16_t>(report.command_id),
             configuration.property_id, configuration.priority - 2, report.name, GUID_NULL);
  }
}

uint32_t TReportCommand::get_helpID(int32_t sub_id) {
  return sub_id == 0 ? kReportHelpIdConfiguration : kReportHelpIdReport;
}

HBITMAP TReportCommand::create_bitmap(int32_t kind, int32_t sub_id, const GUID* clsid) {
  // Only the configuration uses the base class's picture; the other entries, sub id 1 included,
  // share kReportBitmap.
  if (sub_id == 0) return TPropertyObjectCommand::create_bitmap(kind, sub_id, clsid);
  if (GetEntry(sub_id) == nullptr) return nullptr;
  switch (kind) {
    case 1:
      return KVLoadToolbarBitmap(GetModuleInstance(), kReportBitmap);
    case 2:
      return KVLoadItemBitmap(GetModuleInstance(), kReportBitmap);
    default:
      return LoadBitmap(GetModuleInstance(), kReportBitmap);
  }
}

const GUID* const* TReportCommand::GetApplicableClasses() {
  static const GUID* const table[] = {&GUID_NULL, &CLSID_Any, nullptr};
  return table;
}

HRESULT TReportCommand::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                      uint32_t flags) {
  const bool folder_or_nothing = IsFolderOrNothing(selection);
  // A sub id beyond the list fails this test and those below, and ends in the final S_FALSE.
  if (sub_id >= 2 && static_cast<size_t>(sub_id - 2) < reports_.size())
    return IsReportApplicable(reports_[sub_id - 2], environment, selection) ? S_OK : S_FALSE;
  if (sub_id == 1) {
    if (!folder_or_nothing) return S_FALSE;
    // Asks with no selection even when the folder is selected: the entry is available as soon as
    // one report could run on nothing.
    for (const TUserReport& report : reports_)
      if (IsReportApplicable(report, environment, nullptr)) return S_OK;
    return S_FALSE;
  }
  if (sub_id == 0)
    return folder_or_nothing ? TPropertyObjectCommand::is_applicable(selection, environment, sub_id, flags) : S_FALSE;
  return S_FALSE;
}

// A missing object is answered here and does not reach the base class.
HRESULT TReportCommand::CanExecuteCmd(IPropertyObject* object, uint32_t flags, IUnknown* environment) {
  if (object == nullptr) return S_FALSE;
  return TPropertyObjectCommand::CanExecuteCmd(object, flags, environment);
}

HRESULT TReportCommand::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                                IUnknown*, IPropStorage* storage, IUnknown** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  uint32_t session_flags = EngineSessionFlags(sub_id, flags);
  // With a storage, the report is chosen by its stored name and sub_id is overruled; the first
  // report of that name wins. No name gives S_FALSE, an unknown one KV_E_NO_SUCH_REPORT.
  if (storage != nullptr) {
    YString name;
    if (ReadStringPropertyFromXMLStorage(storage, "ReportName", &name) != S_OK || name.empty()) return S_FALSE;
    size_t index = 0;
    while (index < reports_.size() && reports_[index].name != name) ++index;
    if (index == reports_.size()) return KV_E_NO_SUCH_REPORT;
    session_flags = EngineSessionFlags(static_cast<int32_t>(index + 2), flags);
  }
  // CreateEngineSession has no parameter for the storage, so RunReport picks it up from this
  // member. It is cleared right after the call, so that a later session does not get this run's
  // storage.
  storage_ = storage;
  ComPtr<IEngineSession> session;
  const HRESULT hr = CreateEngineSession(selection, environment, session_flags, &session);
  storage_ = nullptr;
  // After a successful configuration there is no session: the caller gets S_OK with a null result.
  if (FAILED(hr) || !session) return hr;
  *result = static_cast<IUnknown*>(session.Detach());
  return hr;
}

HRESULT TReportCommand::CreateEngineSession(IPropertyObjectSet* selection, IUnknown* environment, uint32_t flags,
                                            IEngineSession** out) {
  if (selection == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  // The signed type lets sub ids 0 and 1 come out as -2 and -1. Those, like an index past the end
  // of the list, lead to the configuration.
  const int64_t index = static_cast<int64_t>(SubIdOfSessionFlags(flags)) - 2;
  if (index < 0 || index >= static_cast<int64_t>(reports_.size())) return RunConfiguration(selection, environment);
  return RunReport(static_cast<size_t>(index), selection, environment, out);
}

HRESULT TReportCommand::RunConfiguration(IPropertyObjectSet* selection, IUnknown* environment) {
  // The runner gets the list itself and edits it in place. With no runner set, the list is saved
  // as it stands.
  if (TReportDialogRunner runner = GetReportDialogRunner())
    runner(KVCoGetWindow(environment), environment, selection, &reports_, this);
  std::string notice;
  const HRESULT hr = WriteUserReports(UserReportsSavePath(), reports_, &notice);
  if (!notice.empty()) LogNotice(environment, notice);
  // Leaves before the rebuild, which would clear reports_ and read the file again, dropping edits
  // that were not saved.
  if (hr != S_OK) return hr;
  BuildSubCommands();
  // Comes after the rebuild, so that the host finds the new sub-commands when it updates.
  AskForUserInterfaceUpdate(environment);
  return S_OK;
}

// Expects an index already checked against reports_, as CreateEngineSession does. The selection
// decides both the object reported on and the filter that limits it.
HRESULT TReportCommand::RunReport(size_t index, IPropertyObjectSet* selection, IUnknown* environment,
                                  IEngineSession** out) {
  TComPropertyObject first = FirstObject(selection);
  TComPropertyObject report_object;
  ComPtr<IObjectFilter> filter;
  if (!first || IsFolder(first.get())) {
    // A run on the folder covers what the host shows of it now.
    report_object = first;
    filter = KVCoGetCurrentFilter(environment);
  } else {
    // With objects selected, the report is made on the first one's owner, or on that object itself
    // if it has none, while the filter is built from the whole selection.
    report_object = first.get_object(kPropOwner);
    if (!report_object) report_object = first;
    HRESULT hr = KVCoCreateCommonObjectFilter(&filter, selection, true, false, false, environment);
    if (FAILED(hr)) return hr;
  }
  // Holds one object at most and stays empty when nothing was selected.
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  if (report_object) set.insert(report_object.get(), true);
  TUserReport& report = reports_[index];
  return CreateReportSession(out, &report, set.get(), environment, this, report.name,
                             static_cast<uint32_t>(report.output_format), filter.Get(), storage_);
}
