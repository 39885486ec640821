#include "platform/host/filters/raw_data_export_filter.h"

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/gnssraw/satellite_epoch_flags.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/host_values.h"
#include "platform/xml/file_replace.h"

namespace {

namespace gr = kv::gnssraw;

constexpr int32_t kPropName = 1, kOccPoint = 2, kOccDisabledSatellites = 101;
constexpr int32_t kOptionNavigation = 45, kOptionCodeOnly = 46;
constexpr uint16_t kCommandId = 5091;
constexpr uint32_t kPriority = 2000101;

uint8_t OptionByte(IPropertyObject* options, int32_t id) {
  TStoredBinValue v;
  uint8_t b = 0;
  if (options == nullptr || options->get_Value(id, &v, 0) != S_OK) return 0;
  return CopyToTyped(v, DescrOf(HostValueType::kU8), &b) == S_OK ? b : 0;
}

std::string NameOf(IPropertyObject* object) {
  TStoredBinValue v;
  return object != nullptr && object->get_Value(kPropName, &v, 0) == S_OK ? std::string(TextOf(v)) : std::string();
}

// "%s%d.rxd" less its extension, for the navigation files beside it.
std::string Stem(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

// Found by its class id (KVCoFindObject), never offered as a user export.
const CATID kCategories[] = {CATID_KorvelClass, CATID_KorvelCommand};

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  // No flush to disk: the filter writes only the scratch files of a run
  // folder, which go with the run; the rename keeps readers from a half file.
  kv::xml::TReplaceOptions options;
  options.sync = false;
  kv::xml::TFileReplacement file;
  if (SUCCEEDED(file.Open(path, options)) && file.Write(text.data(), text.size()) && SUCCEEDED(file.Commit()))
    return true;
  *error = path + ": the file cannot be written: " + file.Reason();
  return false;
}

TRawDataExportFilter::TRawDataExportFilter() {
  RegisterFormat(CLSID_HostRawExportOptions, "Raw data", "*.rxd", &CLSID_HostGpsOccupation, 1, 0, 0);
  Init("Raw Data Export", "Raw data(*.rxd)|*.rxd", "Export raw data", 0, kCommandId, kPriority, nullptr);
}

HRESULT TRawDataExportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectCommand, IPictureSource, IExportFilter, IKorvelToolsClassCategory>(this, iid, ppv);
}

HRESULT TRawDataExportFilter::EnumCategories(uint32_t index, CATID* out) {
  return EnumListedCategory(kCategories, index, out);
}

HRESULT TRawDataExportFilter::IsOfCategory(REFGUID catid) { return IsListedCategory(kCategories, catid); }

HRESULT TRawDataExportFilter::CreateSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TRawDataExportSession>* session = nullptr;
  const HRESULT hr = TComObject<TRawDataExportSession>::Create(&session);
  if (FAILED(hr)) return hr;
  session->InternalRelease();  // handed out with no reference held
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}

HRESULT TRawDataExportSession::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IEngineSession, IFilterSessionSetup>(this, iid, ppv);
}

// The job's objects are read here, on the host's thread.
HRESULT TRawDataExportSession::PrepareSession() {
  path_ = GetFileName();
  if (path_.empty()) {
    AddMessageLog(kLogError, "Raw data export: the options name no file (property 4)");
    return E_INVALIDARG;
  }
  IPropertyObject* options = GetFileObject();
  navigation_ = OptionByte(options, kOptionNavigation) == 1;
  options_.codeOnly = OptionByte(options, kOptionCodeOnly) == 1;

  IPropertyObject* project = GetSourceObject();
  ComPtr<IPropertyObjectSet> occupations;
  if (project == nullptr || FAILED(project->get_Members(kPropOwner, &CLSID_HostGpsOccupation, &occupations)) ||
      !occupations)
    return E_INVALIDARG;
  IObjectFilter* filter = GetObjectFilter();
  bool first = true;
  for (uint32_t i = 0; i < occupations->count(); ++i) {
    ComPtr<IPropertyObject> occupation;
    occupations->get_at(i, &occupation);
    if (!occupation || (filter != nullptr && filter->Test(occupation.Get()) != kFilterAccepts)) continue;
    std::shared_ptr<const gr::StoreOutcome> store;
    Window w;
    if (!OccupationRawData(occupation.Get(), &store, &w.window)) {
      AddMessageLog(kLogError, NameOf(occupation.Get()) + ": the occupation has no raw data");
      continue;
    }
    // One file is written from one source's data; a group's occupations
    // share their source (the same texts share one parsed store).
    if (store_ && store != store_) {
      AddMessageLog(kLogError, NameOf(occupation.Get()) + ": its raw data is not the first occupation's; left out");
      continue;
    }
    store_ = store;
    w.epochs = gr::CountEpochs(*store_->store, w.window);
    uint32_t flags = 0;
    occupation->get_ValueDims(kOccDisabledSatellites, &flags);
    w.disabled.assign(flags, 0);
    for (uint32_t k = 0; k < flags; ++k) occupation->get_Value_raw(kOccDisabledSatellites, &w.disabled[k], static_cast<int32_t>(k));
    if (first) {
      first = false;
      ComPtr<IPropertyObject> point;
      occupation->get_Object(kOccPoint, &point, 0);
      if (point) options_.markerName = NameOf(point.Get());
      // The header carries the mark to the L1 phase centre (H, E, N): the
      // tools are given their offsets by the task, and the RTK program reads
      // the base's from here.
      const std::array<double, 3> neu = MarkToL1Offset(occupation.Get());
      options_.antennaDeltaHEN = std::array<double, 3>{neu[2], neu[1], neu[0]};
    }
    windows_.push_back(std::move(w));
  }
  if (windows_.empty()) {
    AddMessageLog(kLogError, path_ + ": no occupation with raw data to export");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT TRawDataExportSession::Execute() {
  const gr::RinexStore& store = *store_->store;
  std::vector<gr::ExportWindow> windows;
  for (const Window& w : windows_) {
    gr::ExportWindow e{w.window, {}};
    if (std::find_if(w.disabled.begin(), w.disabled.end(), [](uint8_t b) { return b != 0; }) != w.disabled.end()) {
      const Window* own = &w;
      e.leaveOut = [own](std::size_t epoch, uint8_t code) {
        const std::size_t at = gr::SatelliteEpochIndex(epoch, code, own->epochs);
        return at < own->disabled.size() && own->disabled[at] != 0;
      };
    }
    windows.push_back(std::move(e));
  }
  std::string error;
  std::vector<std::pair<std::string, std::string>> files{{path_, gr::WriteObservationText(store, windows, options_)}};
  SetProgress(50);
  if (navigation_)
    for (gr::NavigationText& nav : gr::WriteNavigationTexts(store)) files.emplace_back(Stem(path_) + nav.suffix, std::move(nav.text));
  std::vector<std::string> written;
  for (const auto& [path, text] : files) {
    if (ShouldTerminated() || !WriteFileAtomically(path, text, &error)) {
      for (const std::string& done : written) std::remove(done.c_str());
      if (!error.empty()) AddMessageLog(kLogError, error);
      return ShouldTerminated() ? E_ABORT : STG_E_WRITEFAULT;
    }
    written.push_back(path);
  }
  AddMessageLog(kLogInfo, "Raw data written to " + path_);
  SetProgress(100);
  return S_OK;
}

HRESULT CreateRawDataExportFilter(REFIID iid, void** out) {
  TComObject<TRawDataExportFilter>* filter = nullptr;
  HRESULT hr = TComObject<TRawDataExportFilter>::Create(&filter);
  if (FAILED(hr)) return hr;
  hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}
