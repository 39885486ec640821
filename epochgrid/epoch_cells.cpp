/*
 * Turns epoch records into list texts and into sort results. A column id picks the case: one text
 * and compare pair serves rows of whole epochs, the other serves rows of single satellite signals.
 * Flag bits in the record tell whether a value exists; a value whose bit is clear gives an empty
 * cell and sorts before the present ones. Text and comparison are separate paths over the same
 * fields, so a new column needs a case in both.
 */
#include "epochgrid/epoch_cells.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "epochgrid/epoch_columns.h"
#include "framework/numbers/number_text.h"
#include "framework/strings/module_string.h"
#include "platform/objcore/gps_time_ms.h"

namespace epochgrid {

namespace {

constexpr uint32_t kStrSoftware = 1077;
constexpr uint32_t kStrHardware = 1078;
constexpr uint32_t kStrCodeDifferential = 1079;
constexpr uint32_t kStrPhaseFixed = 1080;
constexpr uint32_t kStrPhaseFloat = 1081;
constexpr uint32_t kStrNoSolution = 1082;
constexpr uint32_t kStrNotFiltered = 1083;
constexpr uint32_t kStrStandalone = 1084;
constexpr uint32_t kStrGps = 1400;
constexpr uint32_t kStrGlonass = 1401;
constexpr uint32_t kStrWaas = 1402;

// Three-way result built from operator< alone, so it works for TGPSTimeMS as well as for numbers.
// NaN against 5.0 turns into 0 against 1 and gives -1; two NaNs give 0.
template <class T>
int Order(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    // Records are outside input: a NaN sorts before every number, so the
    // order stays strict and weak for the list's sort.
    const bool nan_a = std::isnan(a), nan_b = std::isnan(b);
    if (nan_a || nan_b) return Order(static_cast<int>(!nan_a), static_cast<int>(!nan_b));
  }
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Present-first: both present compare values; otherwise the row without
// the value sorts first.
template <class T>
int PresentFirst(bool has_a, bool has_b, T a, T b) {
  // The values count only when both bits are set, so callers may pass whatever the record holds.
  // Row a without the value and row b with it gives Order(0, 1) = -1; two rows without it tie at
  // 0.
  if (has_a && has_b) return Order(a, b);
  return Order(static_cast<int>(has_a), static_cast<int>(has_b));
}

// C/A, P on L1, P on L2.
int SlotRank(uint16_t flags) {
  // The C/A bit wins when several are set, in the same test order as SlotTypeText, so the rank
  // agrees with the text shown: CA 0, L1P 1, L2P 2.
  if (flags & rec::kSignalCA) return 0;
  if (flags & rec::kSignalL2) return 2;
  return 1;
}

TGPSTimeMS TimeOf(const TRawEpochRecord& r) { return TGPSTimeMS(r.Seconds(), r.Milliseconds()); }

}  // namespace

std::string EpochTimeText(const TRawEpochRecord& record) { return TimeOf(record).AsString(3, 0, nullptr, nullptr); }

// The order of the tests matters: a clear position bit ends it whatever the other bits say, and
// the hardware bit is taken before the software bit.
std::string SolutionTypeText(uint16_t flags) {
  if ((flags & kSolPosition) == 0) return LoadModuleString(kStrNoSolution);
  if (flags & kSolHardware) {
    std::string text = LoadModuleString(kStrHardware);
    // Zero marks a kind without a name of its own; the text then stays at the bare hardware word
    // instead of ending in a comma.
    uint32_t kind = 0;
    switch (flags & kSolKindMask) {
      case kSolStandalone: kind = kStrStandalone; break;
      case kSolCodeDifferential: kind = kStrCodeDifferential; break;
      case kSolPhaseFloat: kind = kStrPhaseFloat; break;
      case kSolPhaseFixed: kind = kStrPhaseFixed; break;
      default: break;
    }
    if (kind != 0) text += ", " + LoadModuleString(kind);
    return text;
  }
  if (flags & kSolSoftware) return LoadModuleString(kStrSoftware);
  return LoadModuleString(kStrNotFiltered);
}

// The top two bits hold the system and the low six the number: 0x54 gives system 1 and number 20,
// so WAAS 20; 0x83 gives system 2 and number 3, so GLONASS 3.
std::string SatelliteName(uint8_t code) {
  const uint32_t system = code >> 6;
  const uint32_t id = system == 1 ? kStrWaas : system == 2 ? kStrGlonass : kStrGps;
  return LoadModuleString(id) + " " + std::to_string(code & 0x3F);
}

const char* SlotTypeText(uint16_t flags) {
  if (flags & rec::kSignalCA) return "CA";
  if (flags & rec::kSignalL2) return "L2P";
  return "L1P";
}

int32_t SatelliteImage(uint8_t code) { return (code >> 6) == 2 ? 1 : 0; }

std::string Fixed4(double value) { return FormatDouble(value, 4, false); }

std::string General4(double value) {
  // Always a point, whatever the process locale.
  char buffer[64];
  // to_chars writes no terminator, so the end of the text comes from result.ptr. Four significant
  // digits with an exponent stay far below 64 characters: 1234567.0 becomes 1.235e+06.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 4);
  return std::string(buffer, result.ptr);
}

// Each measured value is shown only when its flag bit is set, which keeps a blank cell apart from
// a real zero, shown as a number. Time, satellite count and solution type are shown without such a
// test.
std::string EpochCellText(const TRawEpochRecord& r, int32_t id) {
  const uint16_t flags = r.SolutionFlags();
  switch (id) {
    case kColTime: return EpochTimeText(r);
    case kColX: return (flags & kSolPosition) ? Fixed4(r.X()) : std::string();
    case kColY: return (flags & kSolPosition) ? Fixed4(r.Y()) : std::string();
    case kColZ: return (flags & kSolPosition) ? Fixed4(r.Z()) : std::string();
    case kColClockOffset: return (flags & kSolClockOffset) ? General4(r.ClockOffset()) : std::string();
    case kColVelocityX:
    case kColVelocityY:
    // The three velocity ids must stay consecutive, because the distance from kColVelocityX is the
    // axis: 1307 - 1305 = 2 for Z.
    case kColVelocityZ: return (flags & kSolVelocity) ? Fixed4(r.Velocity(id - kColVelocityX)) : std::string();
    case kColClockDrift: return (flags & kSolClockDrift) ? Fixed4(r.ClockDrift()) : std::string();
    case kColPdop: return (flags & kSolPdop) ? Fixed4(r.Pdop()) : std::string();
    case kColSatellites: return std::to_string(r.SatelliteCount());
    case kColSolutionType: return SolutionTypeText(flags);
    default: return {};
  }
}

std::string ContentsCellText(const TRawEpochRecord& r, uint32_t i, uint32_t j, bool first_signal, int32_t id) {
  if (i >= rec::kMaxSatellites || j >= rec::kSignalsPerSatellite) return {};
  const uint16_t flags = r.SignalFlags(i, j);
  switch (id) {
    case kColSignalTime: return EpochTimeText(r);
    case kColSatellite: return SatelliteName(r.SatelliteCode(i));
    case kColSlotType: return SlotTypeText(flags);
    case kColElevation:
      // Elevation belongs to the satellite and not to the signal, so it is printed on the row of
      // the first signal and left blank on the others.
      return first_signal && r.Elevation(i) != rec::kElevationMissing ? std::to_string(r.Elevation(i)) : std::string();
    case kColSignalToNoise: return (flags & rec::kSignalToNoisePresent) ? std::to_string(r.SignalToNoise(i, j)) : std::string();
    case kColPseudorange: return (flags & rec::kPseudorangePresent) ? Fixed4(r.Pseudorange(i, j)) : std::string();
    case kColCarrierPhase: return (flags & rec::kCarrierPhasePresent) ? Fixed4(r.CarrierPhase(i, j)) : std::string();
    case kColDoppler: return (flags & rec::kDopplerPresent) ? Fixed4(r.Doppler(i, j)) : std::string();
    case kColSmoothing: return (flags & kSignalSmoothingPresent) ? General4(r.Smoothing(i, j)) : std::string();
    default: return {};
  }
}

int CompareEpochRows(const TRawEpochRecord& a, const TRawEpochRecord& b, int32_t id) {
  const uint16_t fa = a.SolutionFlags();
  const uint16_t fb = b.SolutionFlags();
  auto has = [](uint16_t f, uint16_t bit) { return (f & bit) != 0; };
  switch (id) {
    case kColTime: return Order(TimeOf(a), TimeOf(b));
    case kColX: return PresentFirst(has(fa, kSolPosition), has(fb, kSolPosition), a.X(), b.X());
    case kColY: return PresentFirst(has(fa, kSolPosition), has(fb, kSolPosition), a.Y(), b.Y());
    case kColZ: return PresentFirst(has(fa, kSolPosition), has(fb, kSolPosition), a.Z(), b.Z());
    case kColClockOffset:
      return PresentFirst(has(fa, kSolClockOffset), has(fb, kSolClockOffset), a.ClockOffset(), b.ClockOffset());
    case kColVelocityX:
    case kColVelocityY:
    case kColVelocityZ: {
      const int axis = id - kColVelocityX;
      return PresentFirst(has(fa, kSolVelocity), has(fb, kSolVelocity), a.Velocity(axis), b.Velocity(axis));
    }
    case kColClockDrift:
      return PresentFirst(has(fa, kSolClockDrift), has(fb, kSolClockDrift), a.ClockDrift(), b.ClockDrift());
    case kColPdop: return PresentFirst(has(fa, kSolPdop), has(fb, kSolPdop), a.Pdop(), b.Pdop());
    case kColSatellites: return Order(a.SatelliteCount(), b.SatelliteCount());
    case kColSolutionType:
      // The source bits decide first and the kind breaks ties within one source, which keeps the
      // rows of each source together.
      if ((fa & kSolSourceMask) == (fb & kSolSourceMask)) return Order(fa & kSolKindMask, fb & kSolKindMask);
      return Order(fa & kSolSourceMask, fb & kSolSourceMask);
    default: return 0;
  }
}

int CompareContentsRows(const TEpochContentsItem& a, const TEpochContentsItem& b, int32_t id) {
  // A row without a record sorts before one that has it, and two such rows tie, so the
  // dereferences below are reached only with both present.
  if (a.record == nullptr || b.record == nullptr) return Order(a.record != nullptr, b.record != nullptr);
  const TRawEpochRecord& ra = *a.record;
  const TRawEpochRecord& rb = *b.record;
  // The unsigned casts turn a negative index into a huge one (-1 becomes 4294967295), so one
  // upper-bound test catches both ends.
  const auto ia = static_cast<uint32_t>(a.satellite), ib = static_cast<uint32_t>(b.satellite);
  const auto ja = static_cast<uint32_t>(a.signal), jb = static_cast<uint32_t>(b.signal);
  if (ia >= rec::kMaxSatellites || ib >= rec::kMaxSatellites || ja > 2 || jb > 2) return 0;
  const uint16_t fa = ra.SignalFlags(ia, ja);
  const uint16_t fb = rb.SignalFlags(ib, jb);
  auto has = [](uint16_t f, uint16_t bit) { return (f & bit) != 0; };
  switch (id) {
    case kColSignalTime: return Order(TimeOf(ra), TimeOf(rb));
    // The raw code is compared, so rows group by the system bits and then by number: 0x0A (GPS 10)
    // comes before 0x54 (WAAS 20) and 0x83 (GLONASS 3).
    case kColSatellite: return Order(ra.SatelliteCode(ia), rb.SatelliteCode(ib));
    case kColElevation: return Order(ra.Elevation(ia), rb.Elevation(ib));
    case kColSlotType: return Order(SlotRank(fa), SlotRank(fb));
    case kColSignalToNoise:
      return PresentFirst(has(fa, rec::kSignalToNoisePresent), has(fb, rec::kSignalToNoisePresent),
                          ra.SignalToNoise(ia, ja), rb.SignalToNoise(ib, jb));
    case kColPseudorange:
      return PresentFirst(has(fa, rec::kPseudorangePresent), has(fb, rec::kPseudorangePresent),
                          ra.Pseudorange(ia, ja), rb.Pseudorange(ib, jb));
    case kColCarrierPhase:
      return PresentFirst(has(fa, rec::kCarrierPhasePresent), has(fb, rec::kCarrierPhasePresent),
                          ra.CarrierPhase(ia, ja), rb.CarrierPhase(ib, jb));
    case kColDoppler:
      return PresentFirst(has(fa, rec::kDopplerPresent), has(fb, rec::kDopplerPresent), ra.Doppler(ia, ja),
                          rb.Doppler(ib, jb));
    case kColSmoothing:
      return PresentFirst(has(fa, kSignalSmoothingPresent), has(fb, kSignalSmoothingPresent), ra.Smoothing(ia, ja),
                          rb.Smoothing(ib, jb));
    default: return 0;
  }
}

}  // namespace epochgrid
