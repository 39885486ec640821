/*
 * Carries one KML export through from set-up to clean-up. RunExport prepares COM, GDI+, the datum
 * and unit, the options, the project and the object filter, then hands over to the derived class's
 * WriteContent. Failures and stops travel as exceptions that RunExport turns into a single
 * HRESULT, so the release steps at its end still run. The Document element lives outside the tree
 * from NewDocument until SaveDocument appends it and writes the file. The position, filter and
 * altitude helpers read members the run filled in, so they belong after that set-up.
 */
#include "kml/export/kml_export_session.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/export/kml_strings.h"
#include "kml/export/kml_text.h"
#include "platform/xml/xml_characters.h"
#include "platform/com/apartment.h"
#include "platform/gdi/gdiplus.h"
#include "platform/com/service_provider.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"

namespace {

constexpr int32_t kKindDatum = 4;

// A failing step of the run, carried to its end so that the shut-down
// always runs.
struct RunFailure {
  HRESULT code;
};
// Carries no code, unlike RunFailure: the handler leaves the result as it was.
struct RunStopped {};

// Only failure codes throw; S_FALSE passes as success.
void Check(HRESULT hr) {
  if (FAILED(hr)) throw RunFailure{hr};
}

template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}

}  // namespace

namespace kml {

std::string FolderOfPath(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  // The only separator is the leading one, so it is kept: "/a.kml" gives "/", where cutting it off
  // would leave an empty folder. "/out/a.kml" gives "/out".
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

std::string FileNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool ReadStoredBool(IPropStorage* storage, std::string_view key, bool default_value) {
  if (storage == nullptr) return default_value;
  TStoredBinValue value = TStoredBinValue::Of(kBinUnsigned, default_value);
  // Compared with S_OK and not tested with SUCCEEDED, so a success code such as S_FALSE also
  // yields the default.
  if (storage->ReadValue(key, value) != S_OK) return default_value;
  return *static_cast<const bool*>(value.GetData());
}

int32_t ReadStoredInt(IPropStorage* storage, std::string_view key, int32_t default_value) {
  if (storage == nullptr) return default_value;
  TStoredBinValue value = TStoredBinValue::Of(kBinSigned, default_value);
  if (storage->ReadValue(key, value) != S_OK) return default_value;
  return *static_cast<const int32_t*>(value.GetData());
}

// Returns an empty list for a null object, a failed read or a missing set, so callers can loop
// over the result without a check of their own.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* object, int32_t id, const GUID* clsid) {
  std::vector<ComPtr<IPropertyObject>> members;
  if (object == nullptr) return members;
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(object->get_Members(id, clsid, &set)) || !set) return members;
  members.reserve(set->count());
  IPropertyObjectIterator* walk = nullptr;
  if (FAILED(set->enumerate(&walk)) || walk == nullptr) return members;
  for (; walk->valid(); ++(*walk)) members.emplace_back(walk->current());
  // The iterator came back as a raw pointer that this function owns.
  delete walk;
  return members;
}

}  // namespace kml

HRESULT TKmlExportSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IEngineSession>(this, iid, IID_IUnknown, ppv) || Answer<IEngineSession>(this, iid, IID_OF(IEngineSession), ppv) ||
      Answer<IFilterSessionSetup>(this, iid, IID_OF(IFilterSessionSetup), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

// Without a storage both members keep their present values. The ground option is read only in mode
// 1, the one mode in which AddAltitudeMode writes anything.
void TKmlExportSession::ReadAltitudeOptions() {
  IPropStorage* storage = GetStorage();
  if (storage == nullptr) return;
  altitude_mode_ = kml::ReadStoredInt(storage, kml::keys::kAltMode, 1);
  if (altitude_mode_ == 1) extend_to_ground_ = kml::ReadStoredBool(storage, kml::keys::kExtendToGround, true);
}

HRESULT TKmlExportSession::GetEncoderClsid(std::string_view mime, CLSID* clsid) {
  uint32_t count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0 || size == 0) return S_FALSE;
  // The list and the texts it points into come in one block of `size`
  // bytes.
  if (size < count * sizeof(Gdiplus::ImageCodecInfo)) return S_FALSE;
  // Rounded up to whole entries, so the vector is aligned for the structure and never smaller than
  // `size`: with 104-byte entries, a size of 250 gives 3 entries, or 312 bytes.
  std::vector<Gdiplus::ImageCodecInfo> block((size + sizeof(Gdiplus::ImageCodecInfo) - 1) / sizeof(Gdiplus::ImageCodecInfo));
  Gdiplus::ImageCodecInfo* encoders = block.data();
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return S_FALSE;
  for (uint32_t i = 0; i < count; ++i) {
    const Gdiplus::ImageCodecInfo& encoder = encoders[i];
    if (encoder.MimeType == nullptr) continue;
    // GDI+ gives the MIME type as UTF-16, so it is compared unit by unit with the narrow text. The
    // match is exact, including case.
    std::u16string type(encoder.MimeType);
    if (type.size() == mime.size() && std::equal(type.begin(), type.end(), mime.begin(),
                                                 [](char16_t a, char b) { return a == static_cast<unsigned char>(b); })) {
      *clsid = encoder.Clsid;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT TKmlExportSession::RunExport() {
  const HRESULT initialised = CoInitialize(nullptr);
  // Leaves before the try block because a failed CoInitialize must not be paired with
  // CoUninitialize. S_FALSE, for COM already initialised on this thread, goes on and does need the
  // pairing.
  if (FAILED(initialised)) return initialised;
  uintptr_t gdiplus = 0;
  HRESULT result = S_OK;
  try {
    ReportProgress(1);
    const Gdiplus::GdiplusStartupInput input;
    const bool gdiplus_started = Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr) == Gdiplus::Ok;
    // Zero marks that GDI+ did not start, and the shutdown below is skipped on it. The run itself
    // goes on.
    if (!gdiplus_started) gdiplus = 0;
    ReportProgress(2);
    // Without a PNG encoder the run goes on: the icons then cannot be saved.
    GetEncoderClsid("image/png", &png_encoder_);
    ReportProgress(3);
    wgs84_ = FindDatumSystemByName("WGS84");
    meters_ = FindMetricUnitByName("Meters");
    ReportProgress(4);
    ReadAltitudeOptions();
    output_path_ = GetFileName();
    output_folder_ = kml::FolderOfPath(output_path_);
    ReportProgress(5);
    // The filter's own environment comes first; the session's is the fallback. Either may be null,
    // hence the test before services are asked for.
    IUnknown* environment = GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
    ComPtr<IPropertyObject> project;
    Check(KVCoGetProjectOptions(environment, CLSID_HostJob, &project));
    project_ = TComPropertyObject(project.Get());
    ReportProgress(6);
    object_filter_ = GetObjectFilter();
    // A filter given with the run wins over the environment's service. An environment without
    // IServiceProvider leaves the run unfiltered, but a provider that fails to supply the filter
    // ends the run.
    if (!object_filter_ && environment != nullptr) {
      ComPtr<IServiceProvider> services;
      if (SUCCEEDED(environment->QueryInterface(IID_IServiceProvider, services.AsVoidOut())) && services) {
        Check(services->QueryService(IID_OF(IObjectFilter), IID_OF(IObjectFilter), object_filter_.AsVoidOut()));
        args_.filter = object_filter_;
      }
    }
    ReportProgress(7);
    // Last chance to stop before the writer starts; result is still S_OK here, so that is what the
    // run returns.
    if (StopRequested()) throw RunStopped{};
    result = WriteContent();
  } catch (const RunFailure& failure) {
    result = failure.code;
  } catch (const RunStopped&) {
    // The result of the last step that ran stands: no file was written.
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  // The Document, when the save never took it, belongs to the tree's names.
  document_.reset();
  // This is a plain pointer to the element just released, so it is cleared with it.
  document_node_ = nullptr;
  tree_.reset();
  // Released in the reverse order of set-up: GDI+ first, COM last.
  if (gdiplus != 0) Gdiplus::GdiplusShutdown(gdiplus);
  CoUninitialize();
  return result;
}

void TKmlExportSession::EndRunStopped() { throw RunStopped{}; }

// Sets only the project, path, datum, unit and document. Altitude options, object filter and PNG
// encoder stay as they are, and neither COM nor GDI+ is started.
HRESULT TKmlExportSession::PrepareForWriting(IPropertyObject* project, const std::string& output_path) {
  wgs84_ = FindDatumSystemByName("WGS84");
  meters_ = FindMetricUnitByName("Meters");
  project_ = TComPropertyObject(project);
  output_path_ = output_path;
  output_folder_ = kml::FolderOfPath(output_path);
  return NewDocument();
}

HRESULT TKmlExportSession::NewDocument() {
  // The old Document goes before its tree is replaced, since it relies on names the tree holds.
  document_.reset();
  tree_ = std::make_unique<kml::Tree>();
  if (!tree_->Valid()) return E_OUTOFMEMORY;
  document_ = tree_->NewElement("Document");
  if (!document_) return E_OUTOFMEMORY;
  document_node_ = document_.get();
  return S_OK;
}

HRESULT TKmlExportSession::SaveDocument() {
  if (!tree_ || !document_) return E_UNEXPECTED;
  // Ownership of the Document moves into the tree here, so another save needs a NewDocument first.
  if (kml::Tree::Append(tree_->Root(), std::move(document_)) == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = tree_->Save(output_path_);
  if (SUCCEEDED(hr)) LogLostTexts();
  return hr;
}

// XML has no way to write a control character or a byte that is no UTF-8
// (a Latin-1 name): the file holds the texts without them, which the user
// is told, naming them.
void TKmlExportSession::LogLostTexts() {
  if (!tree_->LostTexts().empty())
    AddMessageLog(kLogWarning, kv::xml::XmlLostTextsWarning("a KML file", tree_->LostTexts()));
}

HRESULT TKmlExportSession::AddCDataElement(kml::Node parent, std::string_view name, std::string_view text) {
  return tree_->AddCData(parent, name, text);
}

HRESULT TKmlExportSession::AddTextElement(kml::Node parent, std::string_view name, std::string_view text) {
  return tree_->AddText(parent, name, text);
}

HRESULT TKmlExportSession::SetElementAttribute(kml::Node node, std::string_view name, std::string_view value) {
  return kml::Tree::SetAttribute(node, name, value);
}

// Creates all three elements before linking them, so running out of memory leaves the placemark
// untouched. The href keeps only the file name, "/out/pin.png" becoming "pin.png", which a KML
// reader resolves against the folder of the KML file.
HRESULT TKmlExportSession::AddIconStyle(kml::Node placemark, const std::string& icon_path) {
  kml::NodePtr style = tree_->NewElement("Style");
  kml::NodePtr icon_style = tree_->NewElement("IconStyle");
  kml::NodePtr icon = tree_->NewElement("Icon");
  if (!style || !icon_style || !icon) return E_OUTOFMEMORY;
  HRESULT hr = AddTextElement(icon.get(), "href", kml::FileNamePart(icon_path));
  if (FAILED(hr)) return hr;
  kml::Tree::Append(icon_style.get(), std::move(icon));
  kml::Tree::Append(style.get(), std::move(icon_style));
  return kml::Tree::Append(placemark, std::move(style)) != nullptr ? S_OK : E_POINTER;
}

HRESULT TKmlExportSession::AddAltitudeMode(kml::Node geometry, bool extrude) {
  if (altitude_mode_ != 1) return S_OK;
  if (extrude) {
    // Written ahead of altitudeMode because the KML schema fixes that order within a geometry.
    const HRESULT hr = AddTextElement(geometry, "extrude", "1");
    if (FAILED(hr)) return hr;
  }
  return AddTextElement(geometry, "altitudeMode", "absolute");
}

size_t TKmlExportSession::CountPointsWithoutPosition(bool skip_not_exported) {
  constexpr int32_t kPropMembers = 50, kPropNotExported = 114;
  size_t count = 0;
  for (const auto& point : kml::MembersOf(project_.get(), kPropMembers, &CLSID_HostPoint)) {
    // A negative result, a failure of the filter, is non-zero too, so such a point is left out of
    // the count.
    if (IsObjectRejected(point.Get()) != 0) continue;
    if (skip_not_exported && GetPropertyByte(point.Get(), kPropNotExported) != 0) continue;
    if (!ObjectPosition(point.Get())) ++count;
  }
  return count;
}

void TKmlExportSession::LogPointsWithoutPosition(bool skip_not_exported) {
  if (const size_t count = CountPointsWithoutPosition(skip_not_exported); count != 0)
    AddMessageLog(kLogWarning, kml::FormatModuleText(LoadModuleString(kml::strings::kPointsWithoutPosition),
                                                     {std::to_string(count)}));
}

HRESULT TKmlExportSession::IsObjectRejected(IPropertyObject* object) {
  // Selected objects pass before the filter is asked, so it cannot reject them. With no filter,
  // everything passes.
  if (IsSelectedObject(object)) return 0;
  if (!object_filter_) return 0;
  return object_filter_->Test(object);
}

// Later ReportProgress values are scaled into this range, so a writer can count each stage from 0
// to 100. `to` must not be below `from`, as the span is unsigned.
void TKmlExportSession::SetProgressRange(uint16_t from, uint16_t to) {
  progress_start_ = from;
  progress_span_ = static_cast<uint16_t>(to - from);
  progress_ = from;
  IExportFilterSessionImpl<CThread>::SetProgress(int32_t{progress_});
  ProgressReported(progress_);
}

void TKmlExportSession::ReportProgress(uint16_t percent) {
  // With the range 10 to 25, a report of 50 gives 10 + 15 * 0.5 = 17.5, cut to 17.
  const double value = progress_start_ + progress_span_ * (percent / 100.0);
  progress_ = static_cast<uint16_t>(value);
  IExportFilterSessionImpl<CThread>::SetProgress(int32_t{progress_});
  ProgressReported(progress_);
}

void TKmlExportSession::SetStatus(uint32_t string_id) {
  SetStatusText(string_id == 0 ? YString() : LoadModuleString(string_id));
}

std::optional<kml::Position> TKmlExportSession::PointPosition(const GeoCoordPoint& point) const {
  // All coordinates must be present; a point lacking one is dropped and not given a made-up value.
  if (point.GetPresent() != geo::kPresentMask) return std::nullopt;
  GeoCoordPoint geodetic;
  // Only the form changes, to geodetic; the point stays in its own system. Callers must therefore
  // pass a point already in WGS84, as ObjectPosition does.
  if (!point.Convert(geodetic, point.GetSystem(), geo::kFormGeodetic, nullptr, nullptr)) return std::nullopt;
  // A point not flagged complete is still accepted when all its coordinates are present and its
  // height is ellipsoidal.
  if (geodetic.GetFlags() != geo::kGeodeticComplete) {
    if (geodetic.GetPresent() != geo::kPresentMask || !geodetic.IsEllipsoidal()) return std::nullopt;
  }
  geodetic.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  // The geodetic form holds latitude at index 0 and longitude at 1, while Position starts with
  // longitude, the order KML writes. Latitude 52 and longitude 13 become {13, 52, height}.
  const kml::Position position{geodetic.GetCoord(1), geodetic.GetCoord(0), geodetic.GetCoord(2)};
  if (!std::isfinite(position.longitude) || !std::isfinite(position.latitude) || !std::isfinite(position.height))
    return std::nullopt;
  return position;
}

std::optional<kml::Position> TKmlExportSession::ObjectPosition(IPropertyObject* object) const {
  if (object == nullptr) return std::nullopt;
  // Asks for the point in the run's datum and unit, so wgs84_, meters_ and project_ must be set
  // first, by RunExport or PrepareForWriting.
  GeoCoordPoint point = GeoCoordPointToProperties(object, wgs84_.get(), meters_.get(), nullptr, kKindDatum, false,
                                                  nullptr, 0, project_.get());
  return PointPosition(point);
}
