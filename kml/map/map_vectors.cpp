// The "Vectors" folder: GPS and total-station observations gathered by
// their two end points, each group one placemark whose chord is cut into
// equal pieces, one per colour among its observations.
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "kml/map/kml_map_export_session.h"
#include "kml/map/map_colours.h"
#include "kml/map/map_descriptions.h"
#include "kml/map/map_kml_text.h"
#include "kml/map/map_positions.h"
#include "kml/map/map_reads.h"
#include "kml/map/map_strings.h"
#include "kml/map/vector_groups.h"
#include "platform/host/objects/host_classes.h"

using namespace kml_map;

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropTarget = 2;
constexpr int32_t kPropStartPoint = 3;
constexpr int32_t kPropEndPoint = 4;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropSpan = 8;
constexpr int32_t kPropComment = 16;
constexpr int32_t kPropStation = 23;
constexpr int32_t kPropKind = 46;
constexpr int32_t kPropSolution = 60;
constexpr int32_t kPropFlaggedRed = 116;
// Read from the station object, not from the observation, where the same number 2 is the target.
// Property numbers have a meaning only together with the class they are read from.
constexpr int32_t kPropStationPoint = 2;
// A single bit of the kind: 0x05 and 0x0C carry it, 0x03 does not.
constexpr uint8_t kKindKinematic = 0x04;

// Compares with S_OK rather than using SUCCEEDED, because a "no" given as S_FALSE is a success
// code too.
bool IsTotalStation(IPropertyObject* observation) {
  return observation != nullptr && observation->is_GUID(CLSID_HostTsObservation) == S_OK;
}

// Folds a null object, a failed read and an absent link into one empty pointer. Calls can
// therefore be chained: a missing station gives an empty station point, and the observation is
// then passed over.
ComPtr<IPropertyObject> ObjectIn(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> linked;
  if (object == nullptr || FAILED(object->get_Object(id, &linked, 0))) return ComPtr<IPropertyObject>();
  return linked;
}

}  // namespace

// The class is tested first, so the solution and kind properties are consulted for other
// observations only. The red flag decides at once for a total-station observation; otherwise it
// goes into SolutionColour along with the state.
uint32_t TKmlMapExportSession::GetVectorColor(IPropertyObject* observation) const {
  const bool flagged_red = GetPropertyByte(observation, kPropFlaggedRed) != 0;
  if (IsTotalStation(observation)) return flagged_red ? kColourLtRed : kColourTotalStation;
  return SolutionColour(flagged_red, GetPropertyUShort(observation, kPropSolution),
                        GetPropertyByte(observation, kPropKind));
}

// The comment text is stored before anything else, so the early S_OK returns leave a complete
// description. The times replace it only when start and span are both valid and both texts could
// be made.
HRESULT TKmlMapExportSession::GetObservationDescription(IPropertyObject* observation, std::string* description) {
  const YString comment = GetPropertyString(observation, kPropComment);
  *description = CommentDescription(comment);
  // A total-station observation's 7 is its horizontal angle and 8 its
  // horizontal distance: neither is a time, so it shows its comment.
  if (IsTotalStation(observation)) return S_OK;
  const std::optional<TGPSTimeNS> start = ReadValid<TGPSTimeNS>(observation, kPropTime);
  const std::optional<TGPSTimeNS> span = ReadValid<TGPSTimeNS>(observation, kPropSpan);
  if (!start || !span) return S_OK;
  // Property 8 is a length, not an end: a start at 1000 s with a span of 1800 s shows 2800 s as
  // its end.
  const TGPSTimeNS end = EndOfSpan(*start, *span);
  std::string start_text, end_text;
  HRESULT hr = TimeText(observation, kPropTime, TBinValue<TGPSTimeNS>(*start), TGPSTime(start->Seconds()).AsString(),
                        &start_text);
  if (FAILED(hr)) return hr;
  hr = TimeText(observation, kPropTime, TBinValue<TGPSTimeNS>(end), TGPSTime(end.Seconds()).AsString(), &end_text);
  if (FAILED(hr)) return hr;
  *description = TimesDescription(kml::strings::kVectorTimesComment, kml::strings::kVectorTimes, start_text,
                                  &end_text, comment);
  return S_OK;
}

// Works in two phases: both lists are first gathered into groups by end points, then each group is
// written. Writing while gathering would not do, since the number of pieces in a chord is known
// only when the last observation has added its colour. An error in either phase drops the whole
// folder.
HRESULT TKmlMapExportSession::WriteVectors(kml::Node parent, const kml::ObjectList& gps_observations,
                                           const kml::ObjectList& ts_observations) {
  const size_t total = gps_observations.size() + ts_observations.size();
  if (total == 0) return S_FALSE;
  kml::NodePtr folder = Document()->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kml::strings::kVectors));
  if (FAILED(hr)) return hr;

  TVectorGroups groups;
  size_t count = 0;
  const auto gather = [&](IPropertyObject* observation, const ComPtr<IPropertyObject>& first,
                          const ComPtr<IPropertyObject>& second, TVectorGroups::Pass pass) -> HRESULT {
    // An observation lacking an end point has no chord; S_FALSE leaves it out without stopping the
    // loops below.
    if (!first || !second) return S_FALSE;
    std::string description;
    const HRESULT result = GetObservationDescription(observation, &description);
    if (FAILED(result)) return result;
    groups.Gather(first.Get(), second.Get(), GetPropertyString(observation, kPropName), description,
                  GetVectorColor(observation), pass);
    return S_OK;
  };
  for (const ComPtr<IPropertyObject>& observation : gps_observations) {
    ++count;
    const HRESULT rejected = IsObjectRejected(observation.Get());
    if (FAILED(rejected)) return rejected;
    // Kinematic observations are drawn as tracks.
    if (rejected == 0 && (GetPropertyByte(observation.Get(), kPropKind) & kKindKinematic) == 0) {
      if (FAILED(hr = gather(observation.Get(), ObjectIn(observation.Get(), kPropStartPoint),
                             ObjectIn(observation.Get(), kPropEndPoint), TVectorGroups::Pass::kGps)))
        return hr;
    }
    // The count runs on through both lists and is measured against their sum: with 30 GPS and 10
    // total-station observations, this loop ends at 75 and the next one goes on to 100.
    ReportProgress(static_cast<uint16_t>(count * 100 / total));
  }
  for (const ComPtr<IPropertyObject>& observation : ts_observations) {
    ++count;
    const HRESULT rejected = IsObjectRejected(observation.Get());
    if (FAILED(rejected)) return rejected;
    if (rejected == 0) {
      const ComPtr<IPropertyObject> station = ObjectIn(observation.Get(), kPropStation);
      // The ends are the target and the station's own point, the latter reached in two steps:
      // property 23 of the observation, then property 2 of the station.
      if (FAILED(hr = gather(observation.Get(), ObjectIn(observation.Get(), kPropTarget),
                             ObjectIn(station.Get(), kPropStationPoint), TVectorGroups::Pass::kTotalStation)))
        return hr;
    }
    ReportProgress(static_cast<uint16_t>(count * 100 / total));
  }
  for (const auto& [ends, group] : groups.Groups()) {
    if (FAILED(hr = WriteVectorPlacemark(folder.get(), group))) return hr;
  }
  return kml::Tree::Append(parent, std::move(folder)) != nullptr ? S_OK : E_POINTER;
}

// Writes a group as one placemark, so that its observations share a name and description while
// each colour keeps its own piece of the line.
HRESULT TKmlMapExportSession::WriteVectorPlacemark(kml::Node folder, const TVectorGroup& group) {
  kml::NodePtr placemark = Document()->NewElement("Placemark");
  kml::NodePtr geometry = Document()->NewElement("MultiGeometry");
  if (!placemark || !geometry) return E_OUTOFMEMORY;
  HRESULT hr = AddName(placemark.get(), group.name);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = AddDescription(placemark.get(), group.description))) return hr;

  // The chord is cut where the coordinates are linear: Earth-centred.
  const GeoCoordPoint a = ReadWgs84Point(group.first.Get(), wgs84_.get(), meters_.get(), project_.get());
  const GeoCoordPoint b = ReadWgs84Point(group.second.Get(), wgs84_.get(), meters_.get(), project_.get());
  // If either end cannot be converted, the pieces are skipped but the placemark is still written
  // with its name and description.
  const std::optional<std::array<double, 3>> xyz_a = CartesianCoordinates(a);
  const std::optional<std::array<double, 3>> xyz_b = CartesianCoordinates(b);
  bool drawn = false;
  if (xyz_a && xyz_b) {
    // One piece per colour, so pieces[j] belongs to group.colours[j]. Three colours give three
    // pieces, each a third of the chord.
    const auto pieces = CutChord(*xyz_a, *xyz_b, group.colours.size());
    for (size_t j = 0; j < pieces.size(); ++j) {
      // The cut points go back through a's system for both ends of a piece; that fits because a
      // and b were read with the same WGS84 object.
      const std::optional<kml::Position> p = PointPosition(CartesianPoint(a, pieces[j].first));
      const std::optional<kml::Position> q = PointPosition(CartesianPoint(a, pieces[j].second));
      // Drops just this piece. The index j still advances, so the remaining pieces keep their own
      // colours.
      if (!p || !q) continue;
      kml::NodePtr style = Document()->NewElement("Style");
      kml::NodePtr line_style = Document()->NewElement("LineStyle");
      kml::NodePtr line = Document()->NewElement("LineString");
      if (!style || !line_style || !line) return E_OUTOFMEMORY;
      if (FAILED(hr = AddTextElement(line_style.get(), "color", kml::Color(group.colours[j])))) return hr;
      if (FAILED(hr = AddTextElement(line_style.get(), "width", std::to_string(group.width)))) return hr;
      kml::Tree::Append(style.get(), std::move(line_style));
      // Each drawn piece adds one Style here and one LineString to the geometry in the same pass,
      // and a dropped piece adds neither, so the two sequences match by position. The geometry
      // itself is attached after the loop, which keeps it behind all the styles.
      kml::Tree::Append(placemark.get(), std::move(style));
      if (FAILED(hr = AddAltitudeMode(line.get(), false))) return hr;
      std::string coordinates;
      // Two vertices suffice, as a piece is a straight stretch between neighbouring cuts.
      kml::AppendVertex(coordinates, *p);
      kml::AppendVertex(coordinates, *q);
      if (FAILED(hr = AddTextElement(line.get(), "coordinates", coordinates))) return hr;
      kml::Tree::Append(geometry.get(), std::move(line));
      drawn = true;
    }
  }
  // A MultiGeometry without a member is no valid KML: the placemark stays,
  // without geometry.
  if (drawn) kml::Tree::Append(placemark.get(), std::move(geometry));
  return kml::Tree::Append(folder, std::move(placemark)) != nullptr ? S_OK : E_POINTER;
}
