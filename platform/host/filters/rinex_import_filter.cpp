#include "platform/host/filters/rinex_import_filter.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/host_rinex_import.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCommandId = 5090;
constexpr uint32_t kPriority = 2000100;
// No RINEX file name holds it, and a shell user can quote it.
constexpr char kNavigationFileSeparator = ';';

const CATID kCategories[] = {CATID_KorvelClass, CATID_KorvelCommand, CATID_KorvelImportFilter};

// The files the run names, else the ones beside the observation file. A
// named file is taken as named, so one that cannot be read fails the import
// with its path instead of falling back to the files beside it.
std::vector<fs::path> NavigationFilesOf(IPropStorage* storage, const fs::path& observation) {
  YString named;
  if (storage != nullptr) ReadStringPropertyFromXMLStorage(storage, kNavigationFilesParameter, &named);
  std::vector<fs::path> files;
  for (size_t start = 0; start <= named.size();) {
    size_t end = named.find(kNavigationFileSeparator, start);
    if (end == std::string::npos) end = named.size();
    if (end > start) {
      const fs::path path(named.substr(start, end - start));
      files.push_back(path.is_absolute() ? path : observation.parent_path() / path);
    }
    start = end + 1;
  }
  return files.empty() ? NavigationFilesBeside(observation) : files;
}

// "FILE: no navigation file beside it (A or B)", naming the files looked for;
// a file not named as RINEX names them gives no names to look for.
std::string NoNavigationText(const fs::path& observation) {
  const std::vector<std::string> names = NavigationNamesFor(observation);
  std::string text = observation.string() + ": no navigation file beside it";
  if (names.empty())
    return text + " (its name is no RINEX file name, so no navigation file name follows from it; the parameter " +
           kNavigationFilesParameter + " names them)";
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? " (" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text + ")";
}

// The reader names a file by its name alone; what is said of it names it
// by the path it was read from, as it was given: two folders may hold files
// of one name.
std::string NamedAsGiven(const std::string& text, const std::string& name, const std::string& path) {
  if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == ':')
    return path + text.substr(name.size());
  return text;
}

}  // namespace

TRinexImportFilter::TRinexImportFilter() {
  // The format is the host's plain file class: a RINEX file is read into a
  // job, never opened as one.
  RegisterFormat(CLSID_HostFileObject, "RINEX observation files", "*.??o;*.??O;*.rnx", &CLSID_HostGpsOccupation, 1,
                 1, 0);
  Init("RINEX Import", "RINEX observation files(*.??o;*.rnx)|*.??o;*.??O;*.rnx", "Import RINEX...", 0, kCommandId,
       kPriority, nullptr);
}

HRESULT TRinexImportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectCommand, IPictureSource, IImportFilter, IKorvelToolsClassCategory>(this, iid, ppv);
}

HRESULT TRinexImportFilter::EnumCategories(uint32_t index, CATID* out) {
  return EnumListedCategory(kCategories, index, out);
}

HRESULT TRinexImportFilter::IsOfCategory(REFGUID catid) { return IsListedCategory(kCategories, catid); }

HRESULT TRinexImportFilter::CreateSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TRinexImportSession>* session = nullptr;
  const HRESULT hr = TComObject<TRinexImportSession>::Create(&session);
  if (FAILED(hr)) return hr;
  session->InternalRelease();  // handed out with no reference held
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}

HRESULT TRinexImportSession::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IEngineSession, IFilterSessionSetup>(this, iid, ppv);
}

HRESULT TRinexImportSession::Execute() {
  const fs::path path(GetFileName());
  if (path.empty()) {
    AddMessageLog(kLogError, "RINEX import: no file was named");
    return E_INVALIDARG;
  }
  std::string error;
  const std::vector<fs::path> navigation = NavigationFilesOf(GetStorage(), path);
  if (!ReadRinexFiles(path, navigation, &source_, &error)) {
    AddMessageLog(kLogError, error);
    return STG_E_FILENOTFOUND;
  }
  SetProgress(30);
  for (const auto& nav : source_.navigation) AddMessageLog(kLogInfo, "Navigation file " + nav.name);
  // The observations are kept, but without orbits nothing computes a
  // position from them, now or when they are processed.
  if (source_.navigation.empty()) AddMessageLog(kLogError, NoNavigationText(path));
  parsed_ = kv::gnssraw::SharedRinexStore(source_);
  const auto as_given = [&](const std::string& name) {
    if (name == source_.observation.name) return path.string();
    for (const fs::path& file : navigation)
      if (file.filename() == name) return file.string();
    return name;
  };
  for (const auto& m : parsed_->messages)
    AddMessageLog(kLogError, as_given(m.file) + (m.line != 0 ? ":" + std::to_string(m.line) : "") + ": " + m.text);
  if (!parsed_->store) {
    AddMessageLog(kLogError, NamedAsGiven(parsed_->refusal, source_.observation.name, path.string()));
    return E_FAIL;
  }
  SetProgress(90);
  return ShouldTerminated() ? E_ABORT : S_OK;
}

HRESULT TRinexImportSession::Commit() {
  const HRESULT state = GetCurrentState();
  if (state != S_OK) return state;
  IPropertyObjectSet* target = GetTarget();
  ComPtr<IPropertyObject> job;
  if (target == nullptr || target->count() == 0 || FAILED(target->get_at(0, &job)) || !job) return E_INVALIDARG;
  IUnknown* environment = GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
  POExecutionContext context;
  // The same file imported again would double its occupations, and every
  // vector made of them would count twice: what the job holds of it stays
  // as it is. Only navigation the job's copy came without is taken, as
  // without it nothing can process those occupations. The file is named as
  // the user gave it: two folders may hold files of one name.
  if (const ComPtr<IPropertyObject> held = SourceRecordInJob(job.Get(), source_.observation)) {
    kv::gnssraw::RinexSource kept;
    HRESULT hr = S_OK;
    if (ReadRinexSource(held.Get(), &kept) && kept.navigation.empty() && !source_.navigation.empty()) {
      if (FAILED(hr = context.Init("Import " + source_.observation.name, environment, true))) return hr;
      std::vector<kv::gnssraw::NamedText> navigation = source_.navigation;
      std::string names;
      for (size_t i = 0; i < navigation.size(); ++i) {
        navigation[i].name = fs::path(navigation[i].name).filename().string();
        names += (i == 0 ? "" : i + 1 == navigation.size() ? " and " : ", ") + navigation[i].name;
      }
      hr = WriteRinexNavigation(held.Get(), navigation, &context);
      context.Release(SUCCEEDED(hr), false);
      if (SUCCEEDED(hr))
        AddMessageLog(kLogInfo, GetFileName() + ": the job holds this file without navigation: " + names +
                                    " added to it");
    } else {
      AddMessageLog(kLogWarning, GetFileName() +
                                     ": the job holds this file already (the same name and observations): it is not "
                                     "imported again");
    }
    SetProgress(100);
    return FAILED(hr) ? hr : S_OK;
  }
  HRESULT hr = context.Init("Import " + source_.observation.name, environment, true);
  if (FAILED(hr)) return hr;
  RinexImportResult result;
  hr = ImportRinexSource(job.Get(), environment, source_, &context, &result);
  if (FAILED(hr) && !result.refusal.empty())
    AddMessageLog(kLogError, NamedAsGiven(result.refusal, source_.observation.name, GetFileName()));
  context.Release(SUCCEEDED(hr), false);
  if (SUCCEEDED(hr))
    AddMessageLog(kLogInfo, source_.observation.name + ": " + std::to_string(result.occupations.size()) +
                                " occupation(s) imported");
  SetProgress(100);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CreateRinexImportFilter(REFIID iid, void** out) {
  TComObject<TRinexImportFilter>* filter = nullptr;
  HRESULT hr = TComObject<TRinexImportFilter>::Create(&filter);
  if (FAILED(hr)) return hr;
  hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}
