// The "Tracks" folder: per kinematic observation a folder with its track,
// drawn in half-transparent pieces coloured by each epoch's solution, and
// its time-stamped track points.
#include <unordered_map>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "kml/map/kml_map_export_session.h"
#include "kml/map/map_colours.h"
#include "kml/map/map_descriptions.h"
#include "kml/map/map_kml_text.h"
#include "kml/map/map_reads.h"
#include "kml/map/map_strings.h"
#include "kml/map/track_walk.h"
#include "platform/objcore/leap_seconds.h"
#include "platform/ui/winmisc.h"

using namespace kml_map;

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropSpan = 8;
constexpr int32_t kPropComment = 16;
constexpr int32_t kPropKind = 46;
constexpr int32_t kPropRays = 57;
constexpr int32_t kPropSolution = 60;
constexpr int32_t kPropEpochs = 61;
constexpr int32_t kPropFlaggedRed = 116;
constexpr int32_t kPropEpochPoint = 2;
constexpr int32_t kPropEpochElement = 3;
// Opacity on a scale to 0xFF: 136 of 255, about 53 percent.
constexpr uint8_t kHalfTransparent = 0x88;

// Fractions of a second are dropped, as TGPSTime is built from the whole seconds.
std::string DefaultTimeText(const TGPSTimeNS& time) { return TGPSTime(time.Seconds()).AsString(); }

// The epoch objects by their element number (3): vertex i is the epoch
// numbered i + 1. A run without a base has a leading epoch numbered 0,
// which is no vertex.
std::unordered_map<uint32_t, ComPtr<IPropertyObject>> EpochsByElement(IPropertyObject* observation) {
  std::unordered_map<uint32_t, ComPtr<IPropertyObject>> epochs;
  for (const ComPtr<IPropertyObject>& epoch : kml::MembersOf(observation, kPropEpochs, nullptr)) {
    const std::optional<uint32_t> element = ReadValid<uint32_t>(epoch.Get(), kPropEpochElement);
    // An epoch without a valid element number is left out like number 0. If two epochs carry the
    // same number, emplace keeps the first.
    if (element && *element >= 1) epochs.emplace(*element, epoch);
  }
  return epochs;
}

// Connects WalkTrack, which decides where pieces and points go, to the session's writers. It owns
// nothing: the folders, the observation and the ray list must outlive it, which holds because
// WriteTrack creates it as a local beside them and uses it for one walk.
class TTrackSink : public ITrackWalkSink {
 public:
  TTrackSink(TKmlMapExportSession& session, kml::Node track_folder, kml::Node points_folder,
             IPropertyObject* observation, const kml::ObjectList& rays)
      : session_(session), track_folder_(track_folder), points_folder_(points_folder), observation_(observation),
        rays_(rays) {}

  HRESULT WriteSegment(const std::string& coordinates, uint32_t colour) override {
    return session_.WriteTrackSegment(track_folder_, observation_, coordinates, colour);
  }
  // The index is not checked here; it must stay below the rays.size() that WriteTrack hands to
  // WalkTrack.
  HRESULT WriteTrackPoint(size_t ray_index, const std::string& vertex) override {
    return session_.WriteTrackPoint(points_folder_, rays_[ray_index].Get(), vertex);
  }

 private:
  TKmlMapExportSession& session_;
  kml::Node track_folder_;
  kml::Node points_folder_;
  IPropertyObject* observation_;
  const kml::ObjectList& rays_;
};

}  // namespace

// Same pattern as the other folders: S_FALSE for an empty list, skipped observations counted in
// the progress, and the folder attached to the parent only after all tracks succeeded.
HRESULT TKmlMapExportSession::WriteTracks(kml::Node parent, const kml::ObjectList& observations) {
  const size_t n = observations.size();
  if (n == 0) return S_FALSE;
  kml::NodePtr tracks = Document()->NewElement("Folder");
  if (!tracks) return E_OUTOFMEMORY;
  HRESULT hr = AddName(tracks.get(), LoadModuleString(kml::strings::kTracks));
  if (FAILED(hr)) return hr;
  size_t count = 0;
  for (const ComPtr<IPropertyObject>& observation : observations) {
    ++count;
    if (FAILED(hr = WriteTrack(tracks.get(), observation.Get()))) return hr;
    ReportProgress(static_cast<uint16_t>(count * 100 / n));
  }
  return kml::Tree::Append(parent, std::move(tracks)) != nullptr ? S_OK : E_POINTER;
}

// Sets up the track folder in three stages: name and description, then the walk that fills it with
// coloured pieces and collects the points apart, then the linking. Rejected observations and those
// without enough epochs or without rays give S_FALSE and no folder.
HRESULT TKmlMapExportSession::WriteTrack(kml::Node tracks, IPropertyObject* observation) {
  const HRESULT rejected = IsObjectRejected(observation);
  if (FAILED(rejected)) return rejected;
  if (rejected != 0) return S_FALSE;
  const auto epochs = EpochsByElement(observation);
  // Two vertices at least make a track.
  if (epochs.size() < 2) return S_FALSE;
  const kml::ObjectList rays = kml::MembersOf(observation, kPropRays, nullptr);
  if (rays.empty()) return S_FALSE;

  kml::NodePtr track = Document()->NewElement("Folder");
  kml::NodePtr points = Document()->NewElement("Folder");
  if (!track || !points) return E_OUTOFMEMORY;
  HRESULT hr = AddName(track.get(), GetPropertyString(observation, kPropName));
  if (FAILED(hr)) return hr;

  // The track's span: from its first epoch to the end of its last (m
  // epochs, as many as its solution states). Without those times the
  // description is the comment.
  const YString comment = GetPropertyString(observation, kPropComment);
  std::string description = CommentDescription(comment);
  // Times, spans, solutions and flags are multi-valued properties of the observation itself,
  // indexed from 0, unlike the epoch objects, which are numbered from 1.
  const uint32_t m = ElementCount(observation, kPropSolution);
  // Keeps m - 1 from wrapping around when there are no solutions.
  if (m > 0) {
    const auto last = static_cast<int32_t>(m - 1);
    const std::optional<TGPSTimeNS> start = ReadValid<TGPSTimeNS>(observation, kPropTime, 0);
    const std::optional<TGPSTimeNS> last_start = ReadValid<TGPSTimeNS>(observation, kPropTime, last);
    const std::optional<TGPSTimeNS> last_span = ReadValid<TGPSTimeNS>(observation, kPropSpan, last);
    // All three values are needed. With m = 5, the start is element 0 and the last epoch is
    // element 4; if that one starts at 100 s and spans 15 s, the track ends at 115 s.
    if (start && last_start && last_span) {
      const TGPSTimeNS end = EndOfSpan(*last_start, *last_span);
      std::string start_text, end_text;
      if (FAILED(hr = TimeText(observation, kPropTime, TBinValue<TGPSTimeNS>(*start), DefaultTimeText(*start),
                               &start_text)))
        return hr;
      if (FAILED(hr = TimeText(observation, kPropTime, TBinValue<TGPSTimeNS>(end), DefaultTimeText(end), &end_text)))
        return hr;
      description = TimesDescription(kml::strings::kTrackTimesComment, kml::strings::kTrackTimes, start_text,
                                     &end_text, comment);
    }
  }
  if (FAILED(hr = AddDescription(track.get(), description))) return hr;
  if (FAILED(hr = AddName(points.get(), LoadModuleString(kml::strings::kTrackPoints)))) return hr;

  // Counts numbers without a gap from 1: elements 1, 2, 3 and 5 give three vertices. This is what
  // lets the lookup with epochs.at() below succeed for each index under the count.
  size_t vertices = 0;
  while (epochs.count(static_cast<uint32_t>(vertices + 1)) != 0) ++vertices;
  const uint8_t kind = GetPropertyByte(observation, kPropKind);
  // Called by WalkTrack per vertex, so values are read on demand. Vertex 4 takes its state and
  // flag from element 4 of the observation and its position from the epoch object numbered 5.
  const auto epoch = [&](size_t i) {
    TTrackEpoch e;
    const auto index = static_cast<int32_t>(i);
    // A missing solution counts as state 0 and a missing flag as not flagged, so gaps in these
    // properties do not stop the track.
    e.state = ReadValid<uint16_t>(observation, kPropSolution, index).value_or(0);
    e.flagged_red = ReadValid<uint8_t>(observation, kPropFlaggedRed, index).value_or(0) != 0;
    ComPtr<IPropertyObject> point;
    IPropertyObject* holder = epochs.at(static_cast<uint32_t>(i + 1)).Get();
    // An epoch whose point cannot be read or has no position is still returned with its state,
    // just with the vertex left unset; it is not an error here.
    if (SUCCEEDED(holder->get_Object(kPropEpochPoint, &point, 0)) && point) {
      if (const std::optional<kml::Position> position = ObjectPosition(point.Get())) {
        std::string vertex;
        kml::AppendVertex(vertex, *position);
        e.vertex = std::move(vertex);
      }
    }
    return e;
  };
  TTrackSink sink(*this, track.get(), points.get(), observation, rays);
  // The sink writes into both folders through plain node handles during this call, so they may be
  // moved into the tree only afterwards.
  if (FAILED(hr = WalkTrack(vertices, epoch, rays.size(), kind, sink))) return hr;

  // Added after the walk, which puts the points folder behind the line pieces in the track.
  kml::Tree::Append(track.get(), std::move(points));
  return kml::Tree::Append(tracks, std::move(track)) != nullptr ? S_OK : E_POINTER;
}

// Writes one piece of a track as a placemark of its own, because a LineString takes a single
// colour. Each piece repeats the observation's name, since nothing else ties it to the track but
// its folder.
HRESULT TKmlMapExportSession::WriteTrackSegment(kml::Node parent, IPropertyObject* observation,
                                                const std::string& coordinates, uint32_t colour) {
  kml::NodePtr placemark = Document()->NewElement("Placemark");
  kml::NodePtr style = Document()->NewElement("Style");
  kml::NodePtr line_style = Document()->NewElement("LineStyle");
  kml::NodePtr line = Document()->NewElement("LineString");
  if (!placemark || !style || !line_style || !line) return E_OUTOFMEMORY;
  HRESULT hr = AddName(placemark.get(), GetPropertyString(observation, kPropName));
  if (FAILED(hr)) return hr;
  // The colour is dimmed first, then given the opacity; the opacity is the same for enabled and
  // disabled observations.
  if (FAILED(hr = AddTextElement(line_style.get(), "color",
                                 kml::Color(DimmedColour(observation, colour), kHalfTransparent))))
    return hr;
  kml::Tree::Append(style.get(), std::move(line_style));
  kml::Tree::Append(placemark.get(), std::move(style));
  // Fixed to false, whereas the track points below follow ExtendToGround().
  if (FAILED(hr = AddAltitudeMode(line.get(), false))) return hr;
  if (FAILED(hr = AddTextElement(line.get(), "coordinates", coordinates))) return hr;
  kml::Tree::Append(placemark.get(), std::move(line));
  return kml::Tree::Append(parent, std::move(placemark)) != nullptr ? S_OK : E_POINTER;
}

HRESULT TKmlMapExportSession::WriteTrackPoint(kml::Node parent, IPropertyObject* ray,
                                              const std::string& coordinates) {
  const std::optional<TGPSTimeNS> time = ReadValid<TGPSTimeNS>(ray, kPropTime);
  // Tested before any node is made: a ray without a valid time gives S_FALSE and no placemark, and
  // the walk is not failed by it.
  if (!time) return S_FALSE;
  kml::NodePtr placemark = Document()->NewElement("Placemark");
  kml::NodePtr stamp = Document()->NewElement("TimeStamp");
  kml::NodePtr point = Document()->NewElement("Point");
  if (!placemark || !stamp || !point) return E_OUTOFMEMORY;
  // The schema's order: the time primitive, then the style, the geometry last.
  HRESULT hr = AddTextElement(stamp.get(), "when", UtcDateTimeText(TGPSTime(time->Seconds())));
  // The stamp is made from whole seconds, so a ray at 100.75 s is stamped as 100 s, converted from
  // GPS time to UTC text.
  if (FAILED(hr)) return hr;
  kml::Tree::Append(placemark.get(), std::move(stamp));
  std::string icon;
  if (FAILED(hr = GetRayIcon(ray, &icon))) return hr;
  if (FAILED(hr = AddIconStyle(placemark.get(), icon))) return hr;
  if (FAILED(hr = AddAltitudeMode(point.get(), ExtendToGround()))) return hr;
  if (FAILED(hr = AddTextElement(point.get(), "coordinates", coordinates))) return hr;
  kml::Tree::Append(placemark.get(), std::move(point));
  return kml::Tree::Append(parent, std::move(placemark)) != nullptr ? S_OK : E_POINTER;
}

// A non-zero property 99 returns the colour unchanged; zero returns it as altered by
// KVHighlightColor with the factor 0.8. Lines and track pieces pass through here, while vector
// placemarks use their group's colours directly.
uint32_t TKmlMapExportSession::DimmedColour(IPropertyObject* object, uint32_t colour) {
  constexpr int32_t kPropEnabled = 99;
  constexpr double kDimming = 0.8;
  return GetPropertyByte(object, kPropEnabled) != 0 ? colour : KVHighlightColor(colour, kDimming);
}
