// The "TapeMeasRefLines" and "DLStations" folders: a tape-measure reference
// line through the points of its tape observations, a level run through
// its backsight and foresight stations, each one line placemark.
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "kml/map/kml_map_export_session.h"
#include "kml/map/map_colours.h"
#include "kml/map/map_descriptions.h"
#include "kml/map/map_reads.h"
#include "kml/map/map_strings.h"
#include "platform/host/objects/host_classes.h"

using namespace kml_map;

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropMemberPoint = 2;
constexpr int32_t kPropTime = 13;
constexpr int32_t kPropComment = 16;
constexpr int32_t kPropMembers = 23;
constexpr int32_t kPropReadingKind = 63;
// Tested as bits of the reading kind, not as whole values: a reading of kind 3 passes as well, one
// of kind 4 does not.
constexpr uint8_t kBacksight = 1;
constexpr uint8_t kForesight = 2;

// What differs between the two folders as data: string-table ids for the folder name and the two
// description formats, the line colour and the class by which members are filtered. Differences of
// behaviour are branches on level_run in WriteLinePlacemark.
struct TLineKind {
  uint32_t folder_name;
  uint32_t times_with_comment;
  uint32_t times_without_comment;
  uint32_t colour;
  const GUID* member_class;  // null: every member
};
constexpr TLineKind kRefLines{kml::strings::kTapeMeasRefLines, kml::strings::kRefLineTimesComment,
                              kml::strings::kRefLineTimes, kColourLtMagenta, &CLSID_HostTapeObservation};
constexpr TLineKind kLevelRuns{kml::strings::kDLStations, kml::strings::kLevelTimeComment, kml::strings::kLevelTime,
                               kColourLevelRun, nullptr};

}  // namespace

HRESULT TKmlMapExportSession::WriteTapeMeasRefLines(kml::Node parent, const kml::ObjectList& lines) {
  return WriteLineFolder(parent, lines, false);
}

HRESULT TKmlMapExportSession::WriteDLStations(kml::Node parent, const kml::ObjectList& runs) {
  return WriteLineFolder(parent, runs, true);
}

// Builds the folder detached and hands it to the parent as the last step, so an error part-way
// leaves the parent without a half-filled folder. An empty list gives S_FALSE and no folder. A
// list whose objects are all skipped still gives a folder holding just its name.
HRESULT TKmlMapExportSession::WriteLineFolder(kml::Node parent, const kml::ObjectList& objects, bool level_runs) {
  const size_t n = objects.size();
  if (n == 0) return S_FALSE;
  kml::NodePtr folder = Document()->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  const TLineKind& kind = level_runs ? kLevelRuns : kRefLines;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kind.folder_name));
  if (FAILED(hr)) return hr;
  size_t count = 0;
  for (const ComPtr<IPropertyObject>& object : objects) {
    ++count;
    // A skipped object comes back as S_FALSE, which FAILED does not catch, so the loop goes on; a
    // real error abandons the folder.
    if (FAILED(hr = WriteLinePlacemark(folder.get(), object.Get(), level_runs))) return hr;
    // Skipped objects count too, so the last one always reports 100. Three objects report 33, 66
    // and 100.
    ReportProgress(static_cast<uint16_t>(count * 100 / n));
  }
  return kml::Tree::Append(parent, std::move(folder)) != nullptr ? S_OK : E_POINTER;
}

// Gathers the vertices first and creates nodes only once the line is known to be worth writing.
// S_FALSE means the object was passed over without output.
HRESULT TKmlMapExportSession::WriteLinePlacemark(kml::Node folder, IPropertyObject* object, bool level_run) {
  const TLineKind& kind = level_run ? kLevelRuns : kRefLines;
  const HRESULT rejected = IsObjectRejected(object);
  if (FAILED(rejected)) return rejected;
  if (rejected != 0) return S_FALSE;
  const kml::ObjectList members = kml::MembersOf(object, kPropMembers, kind.member_class);
  // Besides sparing work, this guarantees at least one member, which members.front() and
  // members.back() below rely on.
  if (level_run ? members.size() < 2 : members.empty()) return S_FALSE;

  std::string coordinates;
  size_t vertices = 0;
  for (const ComPtr<IPropertyObject>& member : members) {
    // A level run is drawn through its backsights and foresights only.
    if (level_run && (GetPropertyByte(member.Get(), kPropReadingKind) & (kBacksight | kForesight)) == 0) continue;
    ComPtr<IPropertyObject> point;
    // A station whose point cannot be read would leave a gap in the run
    // that nobody sees: that ends the export. A reference line's tape
    // observation without a point only adds no vertex.
    const HRESULT read = member->get_Object(kPropMemberPoint, &point, 0);
    if (FAILED(read) && level_run) return read;
    // A read that succeeds but hands back no point is skipped for both kinds; only a failed read
    // ends the export of a level run.
    if (FAILED(read) || !point) continue;
    if (const std::optional<kml::Position> position = ObjectPosition(point.Get())) {
      kml::AppendVertex(coordinates, *position);
      ++vertices;
    }
  }
  // Counted again because the member test above ran before filtering: a run of three members, one
  // of them neither backsight nor foresight and one without a position, has a single vertex left
  // and gets no placemark.
  if (level_run && vertices < 2) return S_FALSE;

  kml::NodePtr placemark = Document()->NewElement("Placemark");
  kml::NodePtr style = Document()->NewElement("Style");
  kml::NodePtr line_style = Document()->NewElement("LineStyle");
  kml::NodePtr line = Document()->NewElement("LineString");
  // All four nodes are created before any is linked, so one test covers them and an early return
  // has nothing to undo in the tree.
  if (!placemark || !style || !line_style || !line) return E_OUTOFMEMORY;
  HRESULT hr = AddName(placemark.get(), GetPropertyString(object, kPropName));
  if (FAILED(hr)) return hr;

  // A reference line's times are those of its first and last tape
  // observation, a level run's its own. Without valid times the
  // description is the comment.
  IPropertyObject* first_holder = level_run ? object : members.front().Get();
  const std::optional<TGPSTime> first = ReadValid<TGPSTime>(first_holder, kPropTime);
  const std::optional<TGPSTime> last = level_run ? first : ReadValid<TGPSTime>(members.back().Get(), kPropTime);
  const YString comment = GetPropertyString(object, kPropComment);
  // Stands as the description unless both times turn out valid below.
  std::string description = CommentDescription(comment);
  if (first && last) {
    std::string first_text, last_text;
    if (FAILED(hr = TimeText(first_holder, kPropTime, TBinValue<TGPSTime>(*first), first->AsString(), &first_text)))
      return hr;
    // Only a reference line has a second time. For a level run `last` merely repeats `first` to
    // satisfy the test above, and last_text stays empty and unused.
    if (!level_run &&
        FAILED(hr = TimeText(first_holder, kPropTime, TBinValue<TGPSTime>(*last), last->AsString(), &last_text)))
      return hr;
    // The null end text goes with the level-run formats, which have one time slot where the
    // reference-line formats have a start and an end.
    description = TimesDescription(kind.times_with_comment, kind.times_without_comment, first_text,
                                   level_run ? nullptr : &last_text, comment);
  }
  if (FAILED(hr = AddDescription(placemark.get(), description))) return hr;

  if (FAILED(hr = AddTextElement(line_style.get(), "color", kml::Color(DimmedColour(object, kind.colour)))))
    return hr;
  // Each child is filled before it is moved into its parent, since the local pointer gives up the
  // node on the move. The style goes in ahead of the geometry because KML fixes the order of a
  // placemark's children.
  kml::Tree::Append(style.get(), std::move(line_style));
  kml::Tree::Append(placemark.get(), std::move(style));
  if (FAILED(hr = AddAltitudeMode(line.get(), ExtendToGround()))) return hr;
  if (FAILED(hr = AddTextElement(line.get(), "coordinates", coordinates))) return hr;
  kml::Tree::Append(placemark.get(), std::move(line));
  return kml::Tree::Append(folder, std::move(placemark)) != nullptr ? S_OK : E_POINTER;
}
