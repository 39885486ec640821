// `resultsprobe slots`: the satellite position store of each session, filled
// from its base occupations as the DOP computation fills it, one line per
// slot: code, GPS seconds, the stored whole metres and the position the
// orbit gave before rounding. The store's own fill gives the slots; the
// unrounded positions come from the same fills replayed with an observer,
// and a replay that does not give exactly the store's slots is a failure.
#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "framework/propobj/property_access.h"
#include "processing/results/orbits/ephemeris_iterator.h"
#include "processing/results/orbits/orbit_fills.h"
#include "processing/results/orbits/sat_position_store.h"
#include "tools/resultsprobe/probe_command.h"

namespace resultsprobe {

namespace {

constexpr int32_t kPropStart = 6, kPropEnd = 7, kPropGpsMinusUtc = 77;

// The fills of one occupation in the store's order, with the observer.
void ObservedFill(IPropertyObject* occupation, TSatPositionStore& store, const SlotObserver& observer) {
  const uint32_t start = IPropertyObject_GetTime(occupation, kPropStart).Seconds();
  const uint32_t end = IPropertyObject_GetTime(occupation, kPropEnd).Seconds();
  const auto gps_minus_utc = static_cast<int32_t>(GetPropertyULong(occupation, kPropGpsMinusUtc));
  // The store fills nothing over a span that is no span of data; neither
  // does its replay, which would otherwise fill millions of slots.
  if (!OrbitSpanMakesSense(start, end)) return;
  std::map<TSatSlotKey, TIntPoint3> precise;
  ForEachEphemerisRecord(occupation, [&](uint8_t kind, const uint8_t* record) {
    if (kind == kEphemerisPrecise) AddPreciseSample(precise, record);
  });
  if (!precise.empty()) FillPreciseSlots(store, precise, start, end, observer);
  ForEachEphemerisRecord(occupation, [&](uint8_t kind, const uint8_t* record) {
    if (kind == kEphemerisGpsBroadcast) FillGpsSlots(store, TGpsEphemeris(record), start, end, observer);
    if (kind == kEphemerisGlonassBroadcast)
      FillGlonassSlots(store, TGlonassEphemeris(record, gps_minus_utc), observer);
  });
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ",") + name;
  return text.empty() ? "-" : text;
}

}  // namespace

int SlotsCommand(const ProbeArguments& arguments, std::ostream& out, std::ostream& err) {
  const std::string decimals_text = arguments.Option("decimals", "6");
  const int decimals = decimals_text.size() == 1 && std::isdigit(static_cast<unsigned char>(decimals_text[0]))
                           ? decimals_text[0] - '0'
                           : -1;
  if (decimals < 0) {
    err << "resultsprobe: slots: --decimals takes 0 to 9\n";
    return kProbeUsage;
  }
  ProbeSessions sessions;
  if (!sessions.Open(arguments.source, err)) return kProbeFailed;
  char line[256];
  for (const ProbeSession& session : sessions.Sessions()) {
    out << "# session\t" << session.name << "\n";
    TSatPositionStore store, replay;
    std::map<TSatSlotKey, triad> unrounded;
    for (const auto& base : session.bases) {
      const uint32_t start = IPropertyObject_GetTime(base.Get(), kPropStart).Seconds();
      const uint32_t end = IPropertyObject_GetTime(base.Get(), kPropEnd).Seconds();
      out << "# occupation\t" << OccupationName(base.Get()) << "\tstart " << start << "\tend " << end
          << "\tgps-utc " << static_cast<int32_t>(GetPropertyULong(base.Get(), kPropGpsMinusUtc)) << "\tnavigation "
          << Joined(OccupationNavigation(base.Get())) << "\n";
      store.FillFromOccupation(base.Get());
      ObservedFill(base.Get(), replay, [&](uint8_t code, uint32_t slot, const triad& p) { unrounded[{code, slot}] = p; });
    }
    if (replay.Slots() != store.Slots() || unrounded.size() != store.Slots().size()) {
      err << "resultsprobe: slots: session " << session.name
          << ": the fills replayed with an observer do not give the store's slots\n";
      return kProbeFailed;
    }
    out << "code\ttime\tx_m\ty_m\tz_m\tx\ty\tz\n";
    for (const auto& [key, stored] : store.Slots()) {
      const triad& p = unrounded.at(key);
      std::snprintf(line, sizeof line, "%u\t%" PRIu32 "\t%d\t%d\t%d\t%.*f\t%.*f\t%.*f\n", key.code, key.time, stored.x,
                    stored.y, stored.z, decimals, p[0], decimals, p[1], decimals, p[2]);
      out << line;
    }
  }
  return kProbeDone;
}

}  // namespace resultsprobe
