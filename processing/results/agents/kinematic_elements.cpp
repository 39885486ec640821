// The elements of a new kinematic observation: one per taken raw epoch of
// the rover and one per event of the rover inside the common span, each
// with its point (found by name, lent by an earlier run of the rover or
// made) and its ray, and with a base the link of the element to the base.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/raw_epoch_record.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/gps_time_ms.h"
#include "processing/results/agents/element_position.h"
#include "processing/results/agents/observation_builder.h"
#include "processing/results/agents/point_code_copy.h"

namespace {

namespace rec = kv::gnssraw::record;

constexpr int32_t kPropName = 1;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropSpan = 8;
constexpr int32_t kPropEventTime = 10;
constexpr int32_t kPropPointFlags = 14;
constexpr int32_t kPropEventNumber = 16;
constexpr int32_t kPropVectorX = 19;
constexpr int32_t kPropSigmaX = 90;
constexpr int32_t kPropEvents = 41;
constexpr int32_t kPropCodes = 48;
constexpr int32_t kPropEpochs = 62;
constexpr int32_t kPropGpsSatellites = 63;
constexpr int32_t kPropGlonassSatellites = 64;
constexpr int32_t kPropCoordinates = 74;
constexpr int32_t kPropKinematicStep = 103;
constexpr int32_t kPropRecordPoint = 2;
constexpr int32_t kPropRecordFlags = 14;
constexpr int32_t kPropRayNumber = 3;
constexpr int32_t kPropRayRun = 61;
constexpr int32_t kPropRayPoint = 2;
constexpr int32_t kPropLinkElement = 58;
constexpr int32_t kPropLinkRun = 57;
constexpr uint16_t kPositionPresent = 0x1;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerMilli = 1'000'000;

int64_t Nanos(const TGPSTimeNS& t) { return int64_t{t.Seconds()} * kNanosPerSecond + t.Nanoseconds(); }
TGPSTimeNS SpanOfMilliseconds(uint32_t ms) { return TGPSTimeNS(ms / 1000, ms % 1000 * 1'000'000u); }

template <class T>
T Field(const uint8_t* record, size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// The name of an element's point from the rover's name: the name without
// its trailing digits, followed by their value plus the element's number.
// The digits are added as text, so a number of any length stays exact.
class TNumberedNames {
 public:
  explicit TNumberedNames(const YString& name) {
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) --digits;
    prefix_ = name.substr(0, digits);
    number_ = name.substr(digits);
    number_.erase(0, std::min(number_.find_first_not_of('0'), number_.size()));
    if (number_.empty()) number_ = "1";  // a name without a number counts from 1
  }
  YString Name(uint64_t offset) const {
    std::string sum = number_;
    uint64_t carry = offset;
    for (size_t i = sum.size(); i-- > 0 && carry != 0;) {
      const uint64_t digit = uint64_t(sum[i] - '0') + carry % 10;
      carry = carry / 10 + digit / 10;
      sum[i] = static_cast<char>('0' + digit % 10);
    }
    if (carry != 0) sum.insert(0, std::to_string(carry));
    return prefix_ + sum;
  }

 private:
  YString prefix_;
  std::string number_;
};

// "name week.millisecond-of-week" of the epoch time.
YString WeekName(const YString& rover_name, const TGPSTimeMS& t) {
  return rover_name + " " + std::to_string(t.GpsWeek()) + "." + std::to_string(t.MillisecondOfWeek());
}

struct TEvent {
  TComPropertyObject event;
  TGPSTimeNS time;
};

// The rover's events in time order (the order in which they become
// elements and get their numbers).
std::vector<TEvent> EventsOf(IPropertyObject* rover) {
  std::vector<TEvent> events;
  const TComPropertyObjectSet set(rover, kPropEvents, nullptr);
  for (uint32_t i = 0; i < set.count(); ++i)
    if (TComPropertyObject e = set.get_at(i)) events.push_back({e, IPropertyObject_GetTime(e.get(), kPropEventTime)});
  std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.time < b.time; });
  return events;
}

}  // namespace

bool kvresults::ElementPositionOfEpoch(const uint8_t* raw_epoch, double antenna_up, GeoCoordPoint* out) {
  if (raw_epoch == nullptr || out == nullptr ||
      (Field<uint16_t>(raw_epoch, rec::kSolutionFlags) & kPositionPresent) == 0)
    return false;
  const TPropertyObjectInterface<IGeoCoordSystem> wgs84(FindDatumSystemByName("WGS84"));
  const TPropertyObjectInterface<IMetricUnit> metres(FindMetricUnitByName("Meters"));
  const GeoCoordPoint xyz(wgs84.Get(), Field<double>(raw_epoch, rec::kPositionX),
                          Field<double>(raw_epoch, rec::kPositionX + 8), Field<double>(raw_epoch, rec::kPositionX + 16),
                          geo::kCartesianComplete, metres.Get());
  GeoCoordPoint geodetic;
  if (!xyz.Convert(geodetic, wgs84.Get(), geo::kFormGeodetic, nullptr, nullptr)) return false;
  // The epoch's position is the antenna's phase centre; the point is the
  // mark beneath it.
  geodetic.SetCoord(2, geodetic.GetCoord(2) - antenna_up);
  geodetic.SetFlags(geodetic.GetFlags() | kElementPositionPresent);
  *out = geodetic;
  return true;
}

void TObservationBuilder::WalkEpochs(const TPair& pair, const TComPropertyObject& observation,
                                     const TComPropertyObject& earlier_run, bool had_rover, uint32_t elements,
                                     bool notify, POExecutionContext* ctx) const {
  IPropertyObject* run = observation.get();
  const ComPtr<IRawEpochSource> source = RawEpochsOf(pair.rover);
  uint32_t raw_epochs = 0;
  if (!source || FAILED(source->GetEpochCount(&raw_epochs))) raw_epochs = 0;

  const YString rover_name = GetPropertyString(pair.rover, kPropName);
  const TNumberedNames numbered(rover_name);
  const std::vector<TComPropertyObject> codes = [&] {
    std::vector<TComPropertyObject> list;
    const TComPropertyObjectSet set(pair.rover, kPropCodes, nullptr);
    for (uint32_t i = 0; i < set.count(); ++i)
      if (TComPropertyObject c = set.get_at(i)) list.push_back(c);
    return list;
  }();
  const std::vector<TEvent> events = EventsOf(pair.rover);
  size_t next_event = 0;
  // Events before the common start are passed over; one exactly at the
  // start is the first element.
  while (next_event < events.size() && events[next_event].time < pair.start) ++next_event;
  const TGPSTimeNS interval_span = SpanOfMilliseconds(pair.rover_interval_ms);
  const uint32_t step_ms = GetPropertyULong(pair.rover, kPropKinematicStep);
  const bool named_by_week = step_ms == 0;
  int64_t next = Nanos(pair.start);
  const int64_t end = Nanos(pair.end);

  double up = 0;
  {
    ComPtr<IAntennaOffsets> antenna;
    double north = 0, east = 0;
    int32_t kind = kAntennaOffsetMarkToL1;
    if (FAILED(pair.rover->QueryInterface(IID_OF(IAntennaOffsets), antenna.AsVoidOut())) || !antenna ||
        FAILED(antenna->GetOffset(&north, &east, &up, &kind)))
      up = 0;
  }
  const uint32_t element_flag = pair.stop_and_go ? (kPointKinematic | kPointStopAndGo) : kPointKinematic;

  std::array<uint8_t, rec::kSize> record{};
  uint32_t k = 0;
  uint32_t event_number = 1;
  for (uint32_t r = 0; r < raw_epochs;) {
    record.fill(0);
    if (FAILED(source->ReadEpochs(r, 1, 0, 0, 0, record.data()))) {
      ++r;  // an epoch that cannot be read is passed over
      continue;
    }
    const TGPSTimeMS t(Field<uint32_t>(record.data(), rec::kGpsSeconds),
                       Field<uint16_t>(record.data(), rec::kMilliseconds));
    const int64_t t_ns = t.TotalMilliseconds() * kNanosPerMilli;
    if (t_ns < next) {
      ++r;
      continue;
    }
    if (t_ns >= end) break;
    const bool is_event = next_event < events.size() && Nanos(events[next_event].time) <= t_ns;
    if (!is_event) next += int64_t{step_ms} * kNanosPerMilli;
    if (k >= elements) {
      elements = k + 1;
      observation.set_value_dims(kPropVectorX, elements, false, nullptr);
      observation.set_value_dims(kPropSigmaX, elements, false, nullptr);
    }

    const TGPSTimeNS epoch_time(t.Seconds(), uint32_t{t.mSecond()} * 1'000'000u);
    if (is_event) {
      const TGPSTimeNS none;
      IPropertyObject_SetRaw(run, kPropTime, &events[next_event].time, k, false, nullptr);
      IPropertyObject_SetRaw(run, kPropSpan, &none, k, false, nullptr);
    } else {
      const uint32_t one = 1;
      IPropertyObject_SetRaw(run, kPropTime, &epoch_time, k, false, nullptr);
      IPropertyObject_SetRaw(run, kPropSpan, &interval_span, k, false, nullptr);
      IPropertyObject_SetRaw(run, kPropEpochs, &one, k, false, nullptr);
      IPropertyObject_SetRaw(run, kPropGpsSatellites, &pair.gps, k, false, nullptr);
      IPropertyObject_SetRaw(run, kPropGlonassSatellites, &pair.glonass, k, false, nullptr);
    }

    // The element's point: the one the rover's earlier run without base
    // has at this element, else the job's point of the element's name.
    TComPropertyObject point;
    bool existed = false;
    if (earlier_run) {
      const TComPropertyObjectSet rays(earlier_run.get(), kPropRayRun, nullptr);
      if (const TComPropertyObject ray = rays.get_at(k + 1)) point = ray.get_object(kPropRayPoint);
      existed = static_cast<bool>(point);
    }
    YString name;
    if (!point) {
      if (is_event)
        name = rover_name + " " + events[next_event].time.AsString(3, 0, "dd-MM-yyyy");
      else if (named_by_week)
        name = WeekName(rover_name, t);
      else
        name = numbered.Name(k);
      if (TComPropertyObject found = FindPoint(name)) {
        if ((GetPropertyULong(found.get(), kPropPointFlags) & kPointKinematic) != 0 && !had_rover) {
          // A kinematic point of another run keeps its name to itself.
          name = WeekName(rover_name, t);
        } else {
          point = found;
          existed = true;
        }
      }
    }
    if (!point) {
      point = NewObject(CLSID_HostPoint);
      if (!point) break;
      IPropertyObject_SetRaw(point.get(), kPropName, &name, 0, true, nullptr);
      if (is_event) {
        const uint32_t flags = kPointEvent;
        IPropertyObject_SetRaw(point.get(), kPropPointFlags, &flags, 0, true, nullptr);
        if (TComPropertyObject code = NewObject(CLSID_HostPointCode)) {
          const YString event_name = GetPropertyString(events[next_event].event.get(), kPropName);
          IPropertyObject_SetRaw(code.get(), kPropName, &event_name, 0, true, nullptr);
          code.set_object(kPropCodes, point.get(), true, nullptr);
        }
        const YString number = std::to_string(event_number++);
        IPropertyObject_SetRaw(point.get(), kPropEventNumber, &number, 0, true, nullptr);
      } else if (TComPropertyObject coordinates = NewObject(CLSID_HostCoordRecord)) {
        // The host's point keeps flags of its own beside its record's: both
        // say kinematic, so the point is known as one (and purged as one).
        IPropertyObject_SetRaw(point.get(), kPropPointFlags, &element_flag, 0, true, nullptr);
        IPropertyObject_SetRaw(coordinates.get(), kPropRecordFlags, &element_flag, 0, true, nullptr);
        GeoCoordPoint position;
        if (kvresults::ElementPositionOfEpoch(record.data(), up, &position)) {
          const CurrentContextState quiet(nullptr, false);
          position.Write(TPropertyObjectInterface<IGeoCoordPoint>(coordinates).Get());
        }
        coordinates.set_object(kPropRecordPoint, point.get(), false, nullptr);
        point.set_object(kPropCoordinates, coordinates.get(), false, nullptr);
      }
      for (const TComPropertyObject& code : codes)
        if (TComPropertyObject copy = CopyPointCode(code.get(), true, false))
          copy.set_object(kPropCodes, point.get(), true, nullptr);
      point.set_object(kPropOwner, project_, notify, ctx);
    } else if (existed) {
      const uint32_t old_flags = GetPropertyULong(point.get(), kPropPointFlags);
      const uint32_t new_flags = old_flags | (is_event ? kPointEvent : element_flag);
      if (new_flags != old_flags) point.set_value(kPropPointFlags, TBinValue<unsigned long>(new_flags), 0, true, ctx);
    }

    if (const TComPropertyObject ray = NewObject(CLSID_HostKinematicEpoch)) {
      const uint32_t number = k + 1;
      IPropertyObject_SetRaw(ray.get(), kPropRayNumber, &number, 0, true, nullptr);
      ray.set_object(kPropRayRun, run, true, ctx);
      ray.set_object(kPropRayPoint, point.get(), existed, ctx);
    }
    if (pair.base != nullptr) {
      if (const TComPropertyObject link = NewObject(CLSID_HostAutoTopoObservation)) {
        IPropertyObject_SetRaw(link.get(), kPropLinkElement, &k, 0, true, nullptr);
        link.set_object(kPropLinkRun, run, true, ctx);
      }
    }

    ++k;
    if (is_event)
      ++next_event;  // the same raw epoch is looked at again
    else
      ++r;
  }
  if (k == 0) {
    observation.destroy(notify, ctx);
    return;
  }
  // The counts, like the element values, are the new observation's own:
  // undo takes the observation out of the job and redo brings it back whole.
  observation.set_value_dims(kPropVectorX, k, false, nullptr);
  observation.set_value_dims(kPropSigmaX, k, false, nullptr);
}
