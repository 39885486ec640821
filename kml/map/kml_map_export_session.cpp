/*
 * Runs the map view's export of a job: it reads the show options, starts and names a document,
 * writes the job's members by class into it and saves the result. WriteContent leads and
 * WriteFolders walks a table of steps, each with its own progress range. The document must exist
 * before the folders are written, and it is saved only when no stop was seen. S_FALSE is a success
 * code, so a stop has to be tested for apart from FAILED.
 */
#include "kml/map/kml_map_export_session.h"

#include <functional>

#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/export/kml_strings.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/host/objects/host_classes.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropMembers = 50;

}  // namespace

namespace kml {
HRESULT MakeMapExportSession(IUnknown** out) { return MakeExportSessionObject<TKmlMapExportSession>(out); }
}  // namespace kml

HRESULT TKmlMapExportSession::ReadMapOptions() {
  IPropStorage* storage = GetStorage();
  // Without a storage the flags keep their present values, which are all true in a new session.
  if (storage == nullptr) return S_OK;
  show_.static_name = kml::ReadStoredBool(storage, kml::keys::kShowStaticPointName, true);
  show_.static_code = kml::ReadStoredBool(storage, kml::keys::kShowStaticPointCode, true);
  show_.static_height = kml::ReadStoredBool(storage, kml::keys::kShowStaticPointHeight, true);
  show_.kinematic_name = kml::ReadStoredBool(storage, kml::keys::kShowKinematicPointName, true);
  show_.kinematic_code = kml::ReadStoredBool(storage, kml::keys::kShowKinematicPointCode, true);
  show_.kinematic_height = kml::ReadStoredBool(storage, kml::keys::kShowKinematicPointHeight, true);
  return S_OK;
}

std::string TKmlMapExportSession::GetDocumentName() const {
  // Without a project or a name the title is empty, and the document name ends in an empty pair of
  // brackets.
  const YString path = project_ ? GetPropertyString(project_.get(), kPropName) : YString();
  const YString title = path.empty() ? YString() : GetFileTitlePart(path);
  return LoadModuleString(kml::strings::kMapViewTitle) + " (" + title + ")";
}

HRESULT TKmlMapExportSession::WriteContent() {
  SetStatus(kml::strings::kExportingMap);
  SetProgressRange(10, 20);
  HRESULT hr = ReadMapOptions();
  if (FAILED(hr)) return hr;
  hr = NewDocument();
  if (FAILED(hr)) return hr;
  // Taken as a percentage of the range 10 to 20, this shows as 11.
  ReportProgress(10);
  hr = AddName(document_node_, GetDocumentName());
  if (FAILED(hr)) return hr;
  hr = AddDescription(document_node_, LoadModuleString(kml::strings::kMapViewDescription));
  if (FAILED(hr)) return hr;
  ReportProgress(15);
  if (StopRequested()) return S_FALSE;
  hr = WriteFolders(document_node_);
  if (FAILED(hr)) return hr;
  // A stop between or after the folders: no file of part of the data
  // replaces the one the viewer shows.
  if (hr == S_FALSE || StopRequested()) return S_FALSE;
  LogPointsWithoutPosition(false);
  hr = SaveDocument();
  if (FAILED(hr)) return hr;
  // This too passes through the range in force: within the last step's 70 to 80 it shows as 79.
  ReportProgress(90);
  return S_OK;
}

HRESULT TKmlMapExportSession::WriteFolders(kml::Node document) {
  IPropertyObject* job = project_.get();
  struct Step {
    uint16_t from, to;
    std::function<HRESULT()> write;
  };
  // The members are gathered inside the lambdas, so a stop also saves collecting those of the
  // later folders. Capturing by reference is sound because the steps run before this function
  // returns.
  const Step steps[] = {
      {30, 40, [&] { return WritePoints(document, kml::MembersOf(job, kPropMembers, &CLSID_HostPoint)); }},
      {40, 50,
       [&] { return WriteTracks(document, kml::MembersOf(job, kPropMembers, &CLSID_HostKinematicObservation)); }},
      {50, 60,
       [&] { return WriteTapeMeasRefLines(document, kml::MembersOf(job, kPropMembers, &CLSID_HostTapeRefLine)); }},
      {60, 70, [&] { return WriteDLStations(document, kml::MembersOf(job, kPropMembers, &CLSID_HostLevelRun)); }},
      {70, 80,
       [&] {
         return WriteVectors(document, kml::MembersOf(job, kPropMembers, &CLSID_HostGpsObservation),
                             kml::MembersOf(job, kPropMembers, &CLSID_HostTsObservation));
       }},
  };
  bool first = true;
  // The first step runs without a stop test here, since WriteContent has just made one.
  for (const Step& step : steps) {
    // No stop test inside a folder: between two folders only.
    if (!first && StopRequested()) return S_FALSE;
    first = false;
    SetProgressRange(step.from, step.to);
    const HRESULT hr = step.write();
    // A folder's own S_FALSE, meaning an empty set, is not passed on. The caller would take it for
    // a stop and save no file.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT TKmlMapExportSession::TimeText(IPropertyObject* object, int32_t id, const yq_com::bin_value& value,
                                       const std::string& fallback, std::string* text) const {
  if (object == nullptr) return E_POINTER;
  CLSID clsid{};
  if (FAILED(object->get_CLSID(&clsid))) return E_FAIL;
  const TComPropertyObjectFactory factory(clsid);
  // Converts to false when the object's class has no property class for this id, which is a normal
  // case and not an error.
  const TComPropertyClass property_class(factory.get(), id);
  if (!property_class) {
    // A class without a time class of its own: the time as the job's
    // tables show it by default.
    *text = fallback;
    return S_OK;
  }
  // The filter's environment goes first, and the session's own serves when there is none.
  IUnknown* environment = GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
  return property_class.as_text(*text, value, value.GetDescr(), 0, environment);
}
