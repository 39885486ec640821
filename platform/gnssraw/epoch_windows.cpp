#include "platform/gnssraw/epoch_windows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/gnssraw/raw_epoch_record.h"

namespace kv::gnssraw {
namespace {

using namespace record;

template <typename T>
void Put(uint8_t* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// Where each part of the three record signals comes from, as column indices
// into a satellite's values, best first: the first present one is taken.
struct SignalSources {
  std::vector<int> code, phase, doppler, snr;
};

struct SystemSignals {
  SignalSources ca, p1, l2;
  std::vector<int> l1PhaseAny, l2PhaseAny;
};

std::vector<int> Columns(const std::vector<std::string>& types, std::initializer_list<const char*> names) {
  std::vector<int> out;
  for (const char* name : names) {
    const auto found = std::find(types.begin(), types.end(), name);
    if (found != types.end()) out.push_back(static_cast<int>(found - types.begin()));
  }
  return out;
}

SystemSignals SignalsOf(const std::vector<std::string>& types) {
  SystemSignals s;
  s.ca = {Columns(types, {"C1", "C1C"}), Columns(types, {"L1", "L1C"}), Columns(types, {"D1", "D1C"}),
          Columns(types, {"S1", "S1C"})};
  s.p1 = {Columns(types, {"P1", "C1P", "C1W"}), Columns(types, {"L1P", "L1W"}), Columns(types, {"D1P", "D1W"}),
          Columns(types, {"S1P", "S1W"})};
  s.l2 = {Columns(types, {"P2", "C2P", "C2W", "C2", "C2L", "C2S", "C2X", "C2C", "C2D"}),
          Columns(types, {"L2P", "L2W", "L2", "L2C", "L2L", "L2S", "L2X", "L2D"}),
          Columns(types, {"D2", "D2P", "D2W", "D2C", "D2L", "D2S", "D2X", "D2D"}),
          Columns(types, {"S2", "S2P", "S2W", "S2C", "S2L", "S2S", "S2X", "S2D"})};
  for (int k = 0; k < static_cast<int>(types.size()); ++k) {
    if (types[k].rfind("L1", 0) == 0) s.l1PhaseAny.push_back(k);
    if (types[k].rfind("L2", 0) == 0) s.l2PhaseAny.push_back(k);
  }
  return s;
}

const ObservationValue* FirstPresent(std::span<const ObservationValue> values, const std::vector<int>& columns) {
  for (int c : columns)
    if (static_cast<std::size_t>(c) < values.size() && values[c].present) return &values[c];
  return nullptr;
}

bool AnyPresent(std::span<const ObservationValue> values, const std::vector<int>& columns) {
  return FirstPresent(values, columns) != nullptr;
}

class SignalTable {
 public:
  explicit SignalTable(const RinexStore& store) {
    for (const auto& [system, types] : store.header.observationTypes) bySystem_[system] = SignalsOf(types);
  }
  const SystemSignals& Of(uint8_t code) const {
    static const SystemSignals kNone;
    const auto found = bySystem_.find(SystemOfCode(code));
    return found == bySystem_.end() ? kNone : found->second;
  }

 private:
  std::map<char, SystemSignals> bySystem_;
};

struct Signal {
  uint16_t kind = 0;  // kSignalCA, kSignalL2 or 0 (P on L1)
  const ObservationValue *code = nullptr, *phase = nullptr, *doppler = nullptr, *snr = nullptr;
  bool Exists() const { return code || phase || doppler; }
};

// The satellite's signals in record order: C/A, P on L1, L2.
std::array<Signal, 3> SignalsOfSatellite(std::span<const ObservationValue> v, const SystemSignals& s) {
  std::array<Signal, 3> out;
  out[0] = {kSignalCA, FirstPresent(v, s.ca.code), FirstPresent(v, s.ca.phase), FirstPresent(v, s.ca.doppler),
            FirstPresent(v, s.ca.snr)};
  out[1] = {0, FirstPresent(v, s.p1.code), out[0].phase ? nullptr : FirstPresent(v, s.p1.phase),
            FirstPresent(v, s.p1.doppler), FirstPresent(v, s.p1.snr)};
  out[2] = {kSignalL2, FirstPresent(v, s.l2.code), FirstPresent(v, s.l2.phase), FirstPresent(v, s.l2.doppler),
            FirstPresent(v, s.l2.snr)};
  return out;
}

void FillSignal(uint8_t* at, const Signal& signal, bool anotherFollows) {
  uint16_t flags = signal.kind;
  if (anotherFollows) flags |= kAnotherSignalFollows;
  if (signal.code) {
    flags |= kPseudorangePresent;
    Put(at + kPseudorange, signal.code->Value());
  }
  if (signal.phase) {
    flags |= kCarrierPhasePresent;
    Put(at + kCarrierPhase, signal.phase->Value());
    const char lli = signal.phase->lossOfLock;
    at[kLossOfLock] = lli >= '0' && lli <= '9' ? static_cast<uint8_t>(lli - '0') : 0;
  }
  if (signal.doppler) {
    flags |= kDopplerPresent;
    Put(at + kDoppler, static_cast<float>(signal.doppler->Value()));
  }
  if (signal.snr) {
    flags |= kSignalToNoisePresent;
    at[kSignalToNoise] = static_cast<uint8_t>(std::clamp(std::lround(signal.snr->Value()), 0l, 255l));
  }
  Put(at + kSignalFlags, flags);
  Put(at + kSmoothing, 0.0f);
}

void FillRecord(const RinexStore& store, const SignalTable& table, const Epoch& epoch, uint32_t capacity,
                uint32_t mask, uint8_t* r) {
  std::vector<SatelliteObservations> satellites(store.SatellitesOf(epoch).begin(), store.SatellitesOf(epoch).end());
  std::stable_sort(satellites.begin(), satellites.end(), [](auto& a, auto& b) { return a.code < b.code; });
  const std::size_t kept = std::min<std::size_t>(satellites.size(), capacity);

  std::memset(r, 0, kHeaderEnd);
  Put(r + kGpsSeconds, static_cast<uint32_t>(epoch.time.seconds));
  Put(r + kMilliseconds, static_cast<uint16_t>(epoch.time.nanoseconds / 1000000));
  Put(r + kNanoseconds, static_cast<uint32_t>(epoch.time.nanoseconds % 1000000));
  r[kEventFlag] = epoch.flag;
  r[kSatelliteCount] = static_cast<uint8_t>(kept);
  bool l1Phase = false, l2Phase = false;
  for (const SatelliteObservations& s : satellites) {
    const SystemSignals& signals = table.Of(s.code);
    l1Phase = l1Phase || AnyPresent(store.ValuesOf(s), signals.l1PhaseAny);
    l2Phase = l2Phase || AnyPresent(store.ValuesOf(s), signals.l2PhaseAny);
  }
  r[kPhaseFrequencies] = static_cast<uint8_t>(l1Phase + l2Phase);
  if (epoch.hasClockOffset) {
    Put(r + kSolutionFlags, kClockOffsetPresent);
    Put(r + kClockOffset, epoch.ClockOffsetSeconds());
  }
  // The arrays always sit inside the record; the caller's pointers are not
  // addresses in this process.
  Put(r + kSatelliteArrayField, static_cast<uint32_t>(kSatellites));
  Put(r + kSignalArrayField, static_cast<uint32_t>(kSignals));

  if (mask & kContentSatellites) {
    std::memset(r + kSatellites, 0, kMaxSatellites * kSatelliteSize);
    for (std::size_t i = 0; i < kept; ++i) {
      uint8_t* entry = r + kSatellites + i * kSatelliteSize;
      entry[kSatelliteCode] = satellites[i].code;
      if (SystemOfCode(satellites[i].code) == 'R')
        if (auto channel = store.GlonassChannel(NumberOfCode(satellites[i].code)))
          entry[kGlonassChannel] = static_cast<uint8_t>(*channel + 7);
      entry[kElevation] = kElevationMissing;
    }
  }
  if (mask & kContentSignals) {
    std::memset(r + kSignals, 0, kMaxSatellites * kSignalsPerSatellite * kSignalSize);
    for (std::size_t i = 0; i < kept; ++i) {
      const auto all = SignalsOfSatellite(store.ValuesOf(satellites[i]), table.Of(satellites[i].code));
      std::vector<const Signal*> present;
      for (const Signal& s : all)
        if (s.Exists()) present.push_back(&s);
      for (std::size_t j = 0; j < present.size(); ++j)
        FillSignal(r + kSignals + (kSignalsPerSatellite * i + j) * kSignalSize, *present[j], j + 1 < present.size());
    }
  }
}

}  // namespace

EpochRange EpochsIn(const RinexStore& store, const TimeWindow& window) {
  const auto& epochs = store.epochs;
  auto before = [](const Epoch& e, const GpsTime& t) { return e.time < t; };
  const auto first = std::lower_bound(epochs.begin(), epochs.end(), window.start, before);
  const auto last = std::lower_bound(first, epochs.end(), window.end, before);
  return {static_cast<std::size_t>(first - epochs.begin()), static_cast<std::size_t>(last - first)};
}

ReadResult ReadEpochs(const RinexStore& store, const TimeWindow& window, uint32_t first, uint32_t count,
                      uint32_t satelliteCapacity, uint32_t contentMask, uint8_t* records) {
  if (satelliteCapacity > kMaxSatellites) return ReadResult::CapacityAboveLimit;
  if (!records) return ReadResult::NoRecord;
  const EpochRange range = EpochsIn(store, window);
  if (first >= range.count || count > range.count - first) return ReadResult::OutOfRange;
  const SignalTable table(store);
  for (uint32_t k = 0; k < count; ++k)
    FillRecord(store, table, store.epochs[range.first + first + k], satelliteCapacity, contentMask,
               records + static_cast<std::size_t>(k) * kSize);
  return ReadResult::Ok;
}

std::optional<uint64_t> SatelliteMask(const RinexStore& store, const TimeWindow& window, uint8_t selector) {
  if (selector != 0 && selector != kGlonassCodeBit) return std::nullopt;
  const char system = selector == 0 ? 'G' : 'R';
  const EpochRange range = EpochsIn(store, window);
  uint64_t mask = 0;
  for (std::size_t e = range.first; e < range.first + range.count; ++e)
    for (const SatelliteObservations& s : store.SatellitesOf(store.epochs[e]))
      if (SystemOfCode(s.code) == system) mask |= uint64_t{1} << (NumberOfCode(s.code) - 1);
  return mask;
}

}  // namespace kv::gnssraw
