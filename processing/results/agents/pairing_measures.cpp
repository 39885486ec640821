#include "processing/results/agents/pairing_measures.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "processing/results/agents/pairing_rules.h"
#include "processing/results/dops/epoch_cache.h"

namespace {

constexpr size_t kFirstEpochValue = 25;  // of the epoch record
constexpr uint32_t kItemSpace = 24;
constexpr uint32_t kFullEpoch = 7;

ComPtr<IRawEpochSource> RawEpochsOf(IPropertyObject* occupation) {
  ComPtr<IRawEpochSource> source;
  if (occupation != nullptr) occupation->QueryInterface(IID_OF(IRawEpochSource), source.AsVoidOut());
  return source;
}

// The satellites of one system an occupation saw: all of them without raw
// data, none when its raw data cannot tell.
uint64_t SatelliteMaskOf(IRawEpochSource* source, uint8_t selector) {
  if (source == nullptr) return ~uint64_t{0};
  uint64_t mask = 0;
  return SUCCEEDED(source->SatelliteMask(selector, &mask)) ? mask : 0;
}

constexpr int32_t kPropPoint = 2;

// The occupation's own position (its single-point solution) when it has
// one; before processing gave it one, the position of the point it stands
// on (an imported occupation's point holds its file's header position).
// Earth-centred WGS84 metres, all three coordinates finite.
std::optional<std::array<double, 3>> Wgs84Cartesian(IPropertyObject* occupation, IGeoCoordSystem* wgs84) {
  GeoCoordPoint point(TPropertyObjectInterface<IGeoCoordPoint>(occupation).Get(), 0);
  if (point.GetPresent() == 0) {
    ComPtr<IPropertyObject> on;
    occupation->get_Object(kPropPoint, &on, 0);
    point = GeoCoordPoint(TPropertyObjectInterface<IGeoCoordPoint>(on.Get()).Get(), 0);
  }
  GeoCoordPoint xyz;
  if (point.GetPresent() == 0 || !point.Convert(xyz, wgs84, geo::kCartesianComplete, nullptr, nullptr))
    return std::nullopt;
  if ((xyz.GetPresent() & geo::kPresentMask) != geo::kPresentMask) return std::nullopt;
  std::array<double, 3> c{xyz.GetCoord(0), xyz.GetCoord(1), xyz.GetCoord(2)};
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return std::nullopt;
  return c;
}

}  // namespace

int TVectorCreatorRules::CountCommonSatellites(IPropertyObject* a, IPropertyObject* b, uint8_t selector) {
  const ComPtr<IRawEpochSource> source_a = RawEpochsOf(a), source_b = RawEpochsOf(b);
  // Two occupations without raw data saw nothing in common.
  if (!source_a && !source_b) return 0;
  return std::popcount(SatelliteMaskOf(source_a.Get(), selector) & SatelliteMaskOf(source_b.Get(), selector));
}

std::optional<uint8_t> FirstEpochValue(IPropertyObject* a, IPropertyObject* b) {
  std::array<uint8_t, kEpochRecordSize> record{};
  uint8_t smallest = std::numeric_limits<uint8_t>::max();
  for (IPropertyObject* occupation : {a, b}) {
    const ComPtr<IRawEpochSource> source = RawEpochsOf(occupation);
    if (!source) return std::nullopt;
    PrepareEpochRecord(record.data());
    if (FAILED(source->ReadEpochs(0, 1, kItemSpace, 0, kFullEpoch, record.data()))) return std::nullopt;
    smallest = std::min(smallest, record[kFirstEpochValue]);
  }
  return smallest;
}

double BaselineLength(IPropertyObject* a, IPropertyObject* b) {
  constexpr double kAbsent = std::numeric_limits<double>::max();
  const TComPropertyObject datum = FindDatumSystemByName("WGS84");
  ComPtr<IGeoCoordSystem> wgs84;
  if (datum) datum->QueryInterface(IID_OF(IGeoCoordSystem), wgs84.AsVoidOut());
  if (!wgs84) return kAbsent;
  const auto pa = Wgs84Cartesian(a, wgs84.Get());
  if (!pa) return kAbsent;
  const auto pb = Wgs84Cartesian(b, wgs84.Get());
  if (!pb) return kAbsent;
  return std::hypot((*pa)[0] - (*pb)[0], (*pa)[1] - (*pb)[1], (*pa)[2] - (*pb)[2]);
}

uint32_t MaxBaselineKm(IPropertyObject* options, int32_t id) {
  TBinValue<unsigned long> value;  // the 32-bit unsigned kind
  TComPropertyObject(options).get_value(id, value);
  return value.IsValid() ? value.Get() : 0;
}

bool AutomaticRuleHolds(int satellites, int64_t common_seconds, bool dual_frequency, bool short_baseline) {
  struct Row {
    int satellites;
    int64_t seconds;
  };
  static constexpr Row kDualShort[] = {{8, 60}, {7, 120}, {6, 300}, {5, 600}, {4, 1800}};
  static constexpr Row kDualLong[] = {{7, 600}, {6, 1200}, {5, 1800}, {4, 3600}};
  static constexpr Row kSingleShort[] = {{8, 180}, {7, 300}, {6, 600}, {5, 1200}, {4, 3600}};
  static constexpr Row kSingleLong[] = {{4, 3600}};
  auto holds = [&](const auto& table) {
    // The times grow as the satellites fall, so "this many or more" and
    // "exactly this many" give the same answer row by row.
    return std::any_of(std::begin(table), std::end(table),
                       [&](const Row& r) { return satellites >= r.satellites && common_seconds >= r.seconds; });
  };
  if (dual_frequency) return short_baseline ? holds(kDualShort) : holds(kDualLong);
  return short_baseline ? holds(kSingleShort) : holds(kSingleLong);
}
