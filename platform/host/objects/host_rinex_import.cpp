/*
 * Brings a RINEX observation file and its navigation files into a job as objects. The files are
 * found and read into texts first; the import then parses the texts, adds one source record to the
 * job and cuts the epochs into static and kinematic segments. Each segment becomes an occupation
 * that links to that record, with a point when it is static and with the event marks inside its
 * span. New objects get their properties before they get their owner, so the job receives them
 * filled. Plain property writes report failure through one shared result, which is checked before
 * an occupation joins the job.
 */
#include "platform/host/objects/host_rinex_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/host_values.h"
#include "platform/objcore/leap_seconds.h"

namespace {

namespace gr = kv::gnssraw;
namespace fs = std::filesystem;

constexpr int32_t kPropName = 1, kPropOwner = 50;
constexpr int32_t kOccPoint = 2, kOccAntenna = 3, kOccHeight = 4, kOccSlant = 5, kOccStart = 6, kOccEnd = 7,
                  kOccDuration = 8, kOccSpanStart = 9, kOccSpanEnd = 10, kOccKind = 15, kOccSource = 51,
                  kOccReceiver = 53, kOccGpsMinusUtc = 77, kOccInterval = 79, kOccOffsetAzimuth = 81,
                  kOccOffsetAlong = 82, kOccOffsetHeight = 83, kOccOffsetAcross = 84, kOccEnabled = 99,
                  kOccKinematicStep = 103;
constexpr uint8_t kKindStatic = 3, kKindKinematic = 4;
constexpr uint8_t kFlagKinematicStarts = 2, kFlagNewSite = 3, kFlagExternalEvent = 5;
constexpr int32_t kEventTime = 10, kEventOccupation = 41;
constexpr int64_t kNanosPerSecond = 1000000000;

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// plain char can give for bytes above 127.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  return text.substr(first);
}

std::string FileNameOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The stored time is two 32-bit words, whole seconds first and then nanoseconds.
TStoredBinValue TimeValue(gr::GpsTime t) {
  const uint32_t words[2] = {static_cast<uint32_t>(t.seconds), t.nanoseconds};
  return TStoredBinValue(DescrOf(HostValueType::kTimeNS), words);
}

// Keeps the nanoseconds in [0, 1e9) for negative steps too. 5 s minus 1 ms gives -1000000 ns,
// which the division leaves as a negative rest; borrowing a second makes it 4 s and 999000000 ns.
gr::GpsTime AddMilliseconds(gr::GpsTime t, int64_t ms) {
  const int64_t ns = static_cast<int64_t>(t.nanoseconds) + ms * 1000000;
  int64_t seconds = t.seconds + ns / kNanosPerSecond;
  int64_t rest = ns % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  return {seconds, static_cast<uint32_t>(rest)};
}

// Signed from a to b. The nanoseconds are widened before subtracting because their difference may
// be negative: 10.9 s to 12.1 s is 2000 - 800 = 1200 ms.
int64_t MillisecondsBetween(gr::GpsTime a, gr::GpsTime b) {
  return (b.seconds - a.seconds) * 1000 +
         (static_cast<int64_t>(b.nanoseconds) - static_cast<int64_t>(a.nanoseconds)) / 1000000;
}

// INTERVAL in ms, else the most frequent spacing of the epochs (rounded to
// the millisecond), else 0.
uint32_t IntervalMs(const gr::RinexStore& store) {
  // A header interval of zero or less counts as missing, and the spacings decide instead.
  if (store.header.interval && *store.header.interval > 0)
    return static_cast<uint32_t>(std::llround(*store.header.interval * 1000.0));
  std::map<int64_t, size_t> spacings;
  for (size_t i = 1; i < store.epochs.size(); ++i) {
    const gr::GpsTime a = store.epochs[i - 1].time, b = store.epochs[i].time;
    const int64_t ns = (b.seconds - a.seconds) * kNanosPerSecond + b.nanoseconds - static_cast<int64_t>(a.nanoseconds);
    // Adding half a millisecond before the division rounds, so receiver clock jitter falls into
    // one bin: 999999900 ns counts as 1000 ms.
    ++spacings[(ns + 500000) / 1000000];
  }
  int64_t best = 0;
  size_t most = 0;
  // The map runs in ascending order and only a higher count replaces the best, so a tie goes to
  // the shorter spacing. A single epoch has no spacing and gives 0.
  for (const auto& [ms, n] : spacings)
    if (n > most) best = ms, most = n;
  return static_cast<uint32_t>(std::max<int64_t>(best, 0));
}

// GPS minus UTC: the observation header's LEAP SECONDS, else a navigation
// file's, else the table's for the first epoch's date.
int32_t GpsMinusUtc(const gr::RinexStore& store) {
  if (store.header.leapSeconds) return *store.header.leapSeconds;
  for (const gr::NavigationFile& nav : store.navigation)
    if (nav.leapSeconds) return *nav.leapSeconds;
  // Needs at least one epoch; Import refuses an empty store before it asks for this.
  const gr::CalendarTime date = gr::CalendarFromGpsTime(store.epochs.front().time);
  return GpsMinusUtcOnDate(date.year, date.month, date.day);
}

// A MARKER NAME among the header lines of a new-site event.
std::string MarkerOf(const gr::EpochEvent& event) {
  // A RINEX header line has its value in the first 60 columns and its label after them, so a line
  // of 60 characters or fewer carries no label.
  for (const std::string& line : event.lines)
    if (line.size() > 60 && Trimmed(line.substr(60)) == "MARKER NAME") return Trimmed(line.substr(0, 60));
  return {};
}

// A run of epochs that becomes one occupation. The marker names the point of a static run; a
// kinematic one leaves it empty.
struct Segment {
  size_t first = 0, end = 0;  // epoch indices [first, end)
  bool kinematic = false;
  std::string marker;
};

// Event flag 3 starts a new static occupation (on the marker its header
// lines name), flag 2 a kinematic one; segments without epochs are none.
std::vector<Segment> SegmentsOf(const gr::RinexStore& store, const std::string& marker) {
  // Starts with one static segment over the whole file, and each splitting event cuts the last
  // one. With 100 epochs, flag 3 before epoch 40 and flag 2 before epoch 70 give [0, 40) static,
  // [40, 70) static and [70, 100) kinematic.
  std::vector<Segment> segments{{0, store.epochs.size(), false, marker}};
  for (const gr::EpochEvent& event : store.events) {
    // Other flags do not split the file; the external events among them are taken up later by
    // AddEventMarks.
    if (event.flag != kFlagKinematicStarts && event.flag != kFlagNewSite) continue;
    Segment next{event.nextEpoch, store.epochs.size(), event.flag == kFlagKinematicStarts, {}};
    if (event.flag == kFlagNewSite) {
      next.marker = MarkerOf(event);
      // A new site without a name of its own takes the marker of the segment before it.
      if (next.marker.empty()) next.marker = segments.back().marker;
    }
    segments.back().end = std::min(segments.back().end, event.nextEpoch);
    segments.push_back(next);
  }
  // Removes what the cuts left empty, such as the first segment when an event precedes the first
  // epoch, or the earlier of two events at the same epoch. Import can therefore read the first and
  // last epoch of a segment without a test.
  std::erase_if(segments, [](const Segment& s) { return s.first >= s.end; });
  return segments;
}

// Returns null on any failure, so callers test the pointer and not a result code.
ComPtr<IPropertyObject> NewObject(REFCLSID clsid, IUnknown* environment) {
  ComPtr<IPropertyObject> made;
  if (FAILED(KVCoGetNewObj(clsid, environment, &made))) made.Reset();
  return made;
}

// Looks only among the members the job owns of that class; null means either that no such name
// exists or that the lookup failed.
ComPtr<IPropertyObject> MemberNamed(IPropertyObject* job, REFCLSID clsid, const std::string& name) {
  ComPtr<IPropertyObjectSet> members;
  ComPtr<IPropertyObject> found;
  if (SUCCEEDED(job->get_Members(kPropOwner, &clsid, &members)) && members)
    members->find_by_key(TStoredBinValue::Text(name), &found);
  return found;
}

// The job's source record of the observation file an occupation of the job
// comes from: the same file name, the same observation text.
ComPtr<IPropertyObject> FindSourceRecord(IPropertyObject* job, const gr::NamedText& observation) {
  const std::string file = FileNameOf(observation.name);
  ComPtr<IPropertyObjectSet> occupations;
  if (FAILED(job->get_Members(kPropOwner, &CLSID_HostGpsOccupation, &occupations)) || !occupations) return {};
  // Keeps the comparison of long texts to once per record, however many occupations link to it.
  std::set<IPropertyObject*> looked_at;  // the occupations of one file share its record
  for (uint32_t i = 0; i < occupations->count(); ++i) {
    ComPtr<IPropertyObject> occupation, record;
    if (FAILED(occupations->get_at(i, &occupation)) || !occupation ||
        FAILED(occupation->get_Object(kOccSource, &record, 0)) || !record || !looked_at.insert(record.Get()).second)
      continue;
    // The name first: files of other names are never compared byte by byte.
    TStoredBinValue name;
    gr::RinexSource kept;
    if (record->get_Value(kPropName, &name, 0) != S_OK || TextOf(name) != file) continue;
    if (ReadRinexSource(record.Get(), &kept) && kept.observation.text == observation.text) return record;
  }
  return {};
}

// Null when the collection or the datum cannot be had; the caller must cope with that.
ComPtr<IPropertyObject> Wgs84Datum() {
  ComPtr<IPropertyObjectSet> collection;
  ComPtr<IPropertyObject> datum;
  if (SUCCEEDED(KVCoGetClassCollection(CLSID_HostDatum, &collection)) && collection)
    collection->find_by_key(TStoredBinValue::Text(kDatumNameWGS84), &datum);
  return datum;
}

// Serves one import. The job, the environment and the context are borrowed and must outlive it,
// and a failed write stays in force for the rest of the run.
class Importer {
 public:
  Importer(IPropertyObject* job, IUnknown* environment, POExecutionContext* context)
      : job_(job), environment_(environment), context_(context) {}

  HRESULT Import(const gr::RinexSource& source, RinexImportResult* result) {
    const auto outcome = gr::SharedRinexStore(source);
    // Copied before the refusal is tested, so the reader's messages reach the caller for a refused
    // file as well.
    result->messages = outcome->messages;
    if (!outcome->store) {
      result->refusal = outcome->refusal;
      return E_FAIL;
    }
    const gr::RinexStore& store = *outcome->store;
    // The code below takes the first epoch and at least one segment for granted, so this test must
    // come before it.
    if (store.epochs.empty()) {
      result->refusal = FileNameOf(source.observation.name) + ": the file holds no observation epochs";
      return E_FAIL;
    }
    const std::string file = FileNameOf(source.observation.name);
    // The record keeps bare file names, without folders. FindSourceRecord compares bare names too,
    // so the same file is recognised from another folder.
    gr::RinexSource kept = source;
    kept.observation.name = file;
    for (gr::NamedText& nav : kept.navigation) nav.name = FileNameOf(nav.name);

    result->source_record = NewObject(CLSID_HostSourceRecord, environment_);
    if (!result->source_record) return E_OUTOFMEMORY;
    // The record is still outside the job, so its texts are written without a context; Own then
    // enters it as the change that is recorded.
    HRESULT hr = WriteRinexSource(result->source_record.Get(), kept, nullptr);
    if (SUCCEEDED(hr)) hr = Own(result->source_record.Get());
    if (FAILED(hr)) return hr;

    std::string marker = Trimmed(store.header.markerName);
    // A file without a marker name uses the first four characters of its own name, which is the
    // station code in RINEX names.
    if (marker.empty()) marker = file.substr(0, 4);
    ComPtr<IPropertyObject> antenna = Antenna(Trimmed(store.header.antennaType));
    const std::vector<Segment> segments = SegmentsOf(store, marker);
    const uint32_t interval = IntervalMs(store);
    const int32_t leap = GpsMinusUtc(store);
    std::string receiver = Trimmed(store.header.receiverNumber);
    const std::string type = Trimmed(store.header.receiverType);
    // The space goes in only when both parts exist: number "1234" and type "ABC" give "1234 ABC",
    // while a missing part leaves the other alone.
    receiver += (receiver.empty() || type.empty() ? "" : " ") + type;

    // The loop ends at the first error. Occupations finished before it stay in the result and are
    // not taken out of the job here.
    for (size_t k = 0; k < segments.size() && SUCCEEDED(hr); ++k) {
      const Segment& s = segments[k];
      ComPtr<IPropertyObject> occupation = NewObject(CLSID_HostGpsOccupation, environment_);
      if (!occupation) return E_OUTOFMEMORY;
      IPropertyObject* o = occupation.Get();
      const gr::GpsTime start = store.epochs[s.first].time;
      // The span is half open, so one interval is added for the last epoch to lie inside it. With
      // 30 s spacing and a last epoch at 3570 s the end is 3600 s.
      const gr::GpsTime end = AddMilliseconds(store.epochs[s.end - 1].time, interval);
      const auto& delta = store.header.antennaDeltaHEN;
      // The first segment has the plain file name and later ones a number from 2: "x.24o", then
      // "x.24o 2". The count covers only segments that hold epochs.
      Write(o, kPropName, TStoredBinValue::Text(k == 0 ? file : file + " " + std::to_string(k + 1)));
      // A moving receiver stands on no single mark, so a kinematic occupation gets no point.
      if (!s.kinematic) {
        ComPtr<IPropertyObject> point = Point(s.marker, store.header.approxPosition);
        if (point) hr = o->set_Object(kOccPoint, point.Get(), 0, nullptr, -1);
      }
      if (antenna) o->set_Object(kOccAntenna, antenna.Get(), 0, nullptr, -1);
      // The header's offsets come in the order height, east, north. With the azimuth at 0 the
      // along offset points north and the across offset east, so 1.5, 0.02, 0.01 becomes height
      // 1.5, across 0.02 and along 0.01.
      Write(o, kOccHeight, TStoredBinValue::Of(kBinFloat, delta[0]));
      // Zero marks the height as vertical, so the antenna's radius and slant correction do not
      // enter the offset.
      Write(o, kOccSlant, TStoredBinValue::Of(kBinUnsigned, uint8_t{0}));
      Write(o, kOccOffsetAzimuth, TStoredBinValue::Of(kBinFloat, 0.0));
      Write(o, kOccOffsetAlong, TStoredBinValue::Of(kBinFloat, delta[2]));
      Write(o, kOccOffsetHeight, TStoredBinValue::Of(kBinFloat, 0.0));
      Write(o, kOccOffsetAcross, TStoredBinValue::Of(kBinFloat, delta[1]));
      // Both pairs of times start out equal, each covering the whole segment.
      for (int32_t id : {kOccStart, kOccSpanStart}) Write(o, id, TimeValue(start));
      for (int32_t id : {kOccEnd, kOccSpanEnd}) Write(o, id, TimeValue(end));
      const int64_t duration_ms = MillisecondsBetween(start, end);
      // The duration is stored in the same form as a time, counted from zero: 3600000 ms becomes
      // 3600 s and 0 ns.
      Write(o, kOccDuration, TimeValue(AddMilliseconds(gr::GpsTime{}, duration_ms)));
      Write(o, kOccKind, TStoredBinValue::Of(kBinUnsigned, s.kinematic ? kKindKinematic : kKindStatic));
      Write(o, kOccReceiver, TStoredBinValue::Text(receiver));
      Write(o, kOccGpsMinusUtc, TStoredBinValue::Of(kBinSigned, leap));
      Write(o, kOccInterval, TStoredBinValue::Of(kBinUnsigned, interval));
      Write(o, kOccEnabled, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}));
      Write(o, kOccKinematicStep, TStoredBinValue::Of(kBinUnsigned, uint32_t{0}));
      // Collects failures of the writes above, and also of those made while the antenna or the
      // point was created, before anything joins the job.
      if (SUCCEEDED(hr)) hr = write_failure_;
      // The source link is set before the owner, so the occupation already has its raw data when
      // the job takes it in. The events come last, since they link to the occupation.
      if (SUCCEEDED(hr)) hr = o->set_Object(kOccSource, result->source_record.Get(), 0, nullptr, -1);
      if (SUCCEEDED(hr)) hr = Own(o);
      if (SUCCEEDED(hr)) hr = AddEventMarks(store, o, start, end);
      if (SUCCEEDED(hr)) result->occupations.push_back(occupation);
    }
    return hr;
  }

 private:
  // Keeps the first failure only, which lets callers write a row of properties and check once at
  // the end.
  void Write(IPropertyObject* o, int32_t id, const TStoredBinValue& value) {
    const HRESULT hr = o->set_Value(id, value, 0, 0, nullptr);
    if (FAILED(hr) && SUCCEEDED(write_failure_)) write_failure_ = hr;
  }

  // The receiver's event marks (flag 5 records) within the occupation's
  // span become its events (41), named "Event 1", "Event 2", ... in the
  // file's order; the occupation holds them.
  HRESULT AddEventMarks(const gr::RinexStore& store, IPropertyObject* occupation, gr::GpsTime start,
                        gr::GpsTime end) {
    int number = 0;
    for (const gr::EpochEvent& event : store.events) {
      // Start is included and end is not, so with touching spans a mark on the border goes to the
      // later occupation. Marks without a time are left out and use up no number; numbering begins
      // at 1 again for each occupation.
      if (event.flag != kFlagExternalEvent || !event.time || *event.time < start || !(*event.time < end)) continue;
      ComPtr<IPropertyObject> mark = NewObject(CLSID_HostGpsEvent, environment_);
      if (!mark) return E_OUTOFMEMORY;
      Write(mark.Get(), kPropName, TStoredBinValue::Text("Event " + std::to_string(++number)));
      Write(mark.Get(), kEventTime, TimeValue(*event.time));
      HRESULT hr = write_failure_;
      // Linking the mark to its occupation is the step given the context; name and time are
      // written before it without one.
      if (SUCCEEDED(hr)) hr = mark->set_Object(kEventOccupation, occupation, 1, context_, -1);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // The object joins the job: the change the context records and notifies.
  HRESULT Own(IPropertyObject* o) { return o->set_Object(kPropOwner, job_, 1, context_, -1); }

  // An existing point of that name is reused untouched; a new one gets the
  // header's approximate position as a WGS84 record when it is not zero.
  ComPtr<IPropertyObject> Point(const std::string& name, const std::array<double, 3>& xyz) {
    if (ComPtr<IPropertyObject> found = MemberNamed(job_, CLSID_HostPoint, name)) return found;
    ComPtr<IPropertyObject> point = NewObject(CLSID_HostPoint, environment_);
    if (!point) return point;
    Write(point.Get(), kPropName, TStoredBinValue::Text(name));
    // All three coordinates at zero would be the Earth's centre, which a header uses for an
    // unknown position; the point then stays without coordinates.
    if (xyz[0] != 0.0 || xyz[1] != 0.0 || xyz[2] != 0.0) {
      ComPtr<IPropertyObject> datum = Wgs84Datum();
      ComPtr<IGeoCoordSystem> system;
      if (datum) datum->QueryInterface(IID_OF(IGeoCoordSystem), system.AsVoidOut());
      ComPtr<IGeoCoordPoint> position;
      point->QueryInterface(IID_OF(IGeoCoordPoint), position.AsVoidOut());
      if (position) {
        // The point is not yet in the job, so its coordinates are written with no current context.
        // Own below must come after this, so that the point enters the job complete.
        CurrentContextState quiet(nullptr, false);
        position->WriteCoordPoint(GeoCoordPoint(system.Get(), xyz[0], xyz[1], xyz[2], geo::kCartesianComplete));
      }
    }
    if (FAILED(Own(point.Get()))) point.Reset();
    return point;
  }

  // The antenna of that type in the antenna collection; a new one (zero
  // offsets) when the collection holds none.
  ComPtr<IPropertyObject> Antenna(const std::string& type) {
    ComPtr<IPropertyObjectSet> collection;
    ComPtr<IPropertyObject> antenna;
    if (SUCCEEDED(KVCoGetClassCollection(CLSID_HostAntenna, &collection)) && collection)
      collection->find_by_key(TStoredBinValue::Text(type), &antenna);
    if (antenna) return antenna;
    // Unlike a new point, a new antenna is not given to the job as a member; the occupations link
    // to it through their antenna property.
    antenna = NewObject(CLSID_HostAntenna, environment_);
    if (antenna) Write(antenna.Get(), kPropName, TStoredBinValue::Text(type));
    return antenna;
  }

  IPropertyObject* job_;
  IUnknown* environment_;
  POExecutionContext* context_;
  // The first failed Write of this import; it is never reset.
  HRESULT write_failure_ = S_OK;
};

}  // namespace

namespace {

// A RINEX 3 long name's data interval field ("30S", "01M"): two digits and
// a unit, which navigation files' names do not have.
bool IsIntervalField(const std::string& field) {
  // The unit must be one of the listed letters, so "30S" passes while "MN" or "ABC" does not.
  return field.size() == 3 && std::isdigit(static_cast<unsigned char>(field[0])) &&
         std::isdigit(static_cast<unsigned char>(field[1])) && std::string("CZSMHDU").find(field[2]) != std::string::npos;
}

// The names a navigation file of the observation file may have, by kind:
// each kind's names in the order they are tried.
std::vector<std::vector<std::string>> NavigationNameChoices(const std::string& name) {
  std::vector<std::vector<std::string>> choices;
  // RINEX 2: "ssssdddf.yyO".
  if (name.size() >= 4 && name[name.size() - 4] == '.' && std::toupper(static_cast<unsigned char>(name.back())) == 'O') {
    // The new letter follows the case of the old one: "abcd0010.24o" gives "abcd0010.24n" for GPS
    // and "abcd0010.24g" for GLONASS, each a kind of its own.
    const bool lower = name.back() == 'o';
    for (char kind : {'N', 'G'})
      choices.push_back({name.substr(0, name.size() - 1) + static_cast<char>(lower ? std::tolower(kind) : kind)});
  }
  // RINEX 3: "SSSSMRCCC_R_YYYYDDDHHMM_01D_30S_MO.rnx" (or "_GO", "_RO") has
  // "SSSSMRCCC_R_YYYYDDDHHMM_01D_MN.rnx", without the data interval, as
  // the format names it; a name that keeps the interval is taken too.
  const size_t at = name.rfind("O.rnx");
  if (at != std::string::npos && at + 5 == name.size() && at >= 2 && name[at - 2] == '_') {
    const std::string stem = name.substr(0, at - 1);  // up to and with the '_'
    std::string standard;
    // A stem ending in "_01D_30S_" has an underscore five places from its end and "30S" after it.
    // Dropping the last four characters leaves "_01D_", to which "MN.rnx" is added. Without an
    // interval field the standard name stays empty and only the stem is used.
    if (stem.size() >= 5 && stem[stem.size() - 5] == '_' && IsIntervalField(stem.substr(stem.size() - 4, 3)))
      standard = stem.substr(0, stem.size() - 4);
    for (const char* kind : {"MN", "GN", "RN"}) {
      choices.emplace_back();
      // The order counts: NavigationNamesFor reports the first name of a kind, and
      // NavigationFilesBeside stops at the first one that exists.
      if (!standard.empty()) choices.back().push_back(standard + kind + ".rnx");
      choices.back().push_back(stem + kind + ".rnx");
    }
  }
  return choices;
}

}  // namespace

std::vector<std::string> NavigationNamesFor(const fs::path& observation) {
  std::vector<std::string> names;
  // A kind is never without a name, so front is valid. An observation name of neither pattern
  // gives an empty list.
  for (const auto& kind : NavigationNameChoices(observation.filename().string())) names.push_back(kind.front());
  return names;
}

// Takes at most one file of each kind. If both "..._01D_MN.rnx" and "..._01D_30S_MN.rnx" exist,
// only the first is returned, so the same ephemerides are not read twice.
std::vector<fs::path> NavigationFilesBeside(const fs::path& observation) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& kind : NavigationNameChoices(observation.filename().string())) {
    for (const std::string& candidate : kind) {
      const fs::path path = observation.parent_path() / candidate;
      // The form with an error code does not throw; a path that cannot be examined counts as not
      // there.
      if (!fs::is_regular_file(path, ec)) continue;
      found.push_back(path);
      break;
    }
  }
  return found;
}

bool ReadRinexFiles(const fs::path& observation, const std::vector<fs::path>& navigation, gr::RinexSource* out,
                    std::string* error) {
  const auto read = [&](const fs::path& path, gr::NamedText* text) {
    // A folder opens as a stream that reads nothing, which would pass for
    // an empty file.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      *error = path.string() + ": the file cannot be read: it is a folder";
      return false;
    }
    // Binary mode keeps the bytes as they are, line ends included, which matters because source
    // records are later matched by their exact text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    // Only the input stream is tested. An empty file makes the insertion fail on the output side
    // alone, so it is read as an empty text and not refused.
    if (!in || in.bad()) {
      *error = path.string() + ": the file cannot be read";
      return false;
    }
    *text = {path.filename().string(), bytes.str()};
    return true;
  };
  *out = gr::RinexSource{};
  if (!read(observation, &out->observation)) return false;
  // One unreadable navigation file fails the whole read; the output then still holds what was read
  // before it, so it is only of use after true.
  for (const fs::path& path : navigation) {
    out->navigation.emplace_back();
    if (!read(path, &out->navigation.back())) return false;
  }
  return true;
}

ComPtr<IPropertyObject> SourceRecordInJob(IPropertyObject* job, const gr::NamedText& observation) {
  return job != nullptr ? FindSourceRecord(job, observation) : ComPtr<IPropertyObject>();
}

HRESULT ImportRinexSource(IPropertyObject* job, IUnknown* environment, const gr::RinexSource& source,
                          POExecutionContext* context, RinexImportResult* result) {
  if (job == nullptr || result == nullptr) return E_POINTER;
  *result = RinexImportResult{};
  // The result is cleared first, so nothing from an earlier import remains, and a new Importer
  // starts without a write failure.
  return Importer(job, environment, context).Import(source, result);
}
