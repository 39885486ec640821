/*
 * Decides whether two occupations may be joined into an observation and which of them becomes its
 * base. A pair first passes the checks on enabling and kind and then takes either the kinematic or
 * the static path; the static path ends in a fixed minimum time or in the automatic rule's table.
 * The swap flag set on the way is turned into a base by the helpers that take it, so it belongs to
 * the argument order in which the pair was tested. Options, minimum time and index have to be set
 * beforehand, otherwise their defaults decide.
 */
#include "processing/results/agents/pairing_rules.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "processing/results/agents/pairing_measures.h"

namespace {

constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropOccupationStart = 9;
constexpr int32_t kPropOccupationEnd = 10;
constexpr int32_t kPropKind = 15;
constexpr int32_t kPropEnabled = 99;
constexpr int32_t kPropKinematicStep = 103;

constexpr int32_t kOptMinTimeType = 10;
constexpr int32_t kOptEnableKinematic = 12;
constexpr int32_t kOptMaxBaselineKm = 42;
constexpr int32_t kOptEnableGo = 45;
constexpr uint8_t kFixedMinTime = 1;

struct Span {
  TGPSTimeNS start, end;
  // Whole seconds, end minus start, as an unsigned difference.
  uint32_t Seconds() const { return end.Seconds() - start.Seconds(); }
};

// Start and end (9, 10) of an occupation; none when either has no value:
// an occupation that never got its occupation times never pairs.
std::optional<Span> SpanOf(IPropertyObject* occupation) {
  const TComPropertyObject object(occupation);
  TBinValue<TGPSTimeNS> start, end;
  object.get_value(kPropOccupationStart, start);
  object.get_value(kPropOccupationEnd, end);
  if (!start.IsValid() || !end.IsValid()) return std::nullopt;
  return Span{start.Get(), end.Get()};
}

// Both comparisons are strict, so spans that only touch do not overlap: 0 to 60 and 60 to 120 fail
// because 60 < 60 is false.
bool Overlap(const Span& a, const Span& b) { return a.start < b.end && b.start < a.end; }

uint8_t Option(const TComPropertyObject& options, int32_t id) {
  return options ? GetPropertyByte(options.get(), id) : 0;
}

// Changes A to Z only and ignores the locale, so the order of the names does not depend on the
// settings of the machine.
YString LowerPointName(IPropertyObject* occupation) {
  YString name = GetPropertyString(occupation, kPropPoint);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return name;
}

}  // namespace

bool IsRoverKind(uint8_t kind) {
  return kind == kOccupationKinematic || kind == kOccupationStopAndGoStop || kind == kOccupationStopAndGoMove;
}

// `swap` can be set although the answer is false, because both paths write it before their last
// checks; read it only after a true result. `common_seconds` is written on the static path alone.
bool TVectorCreatorRules::TestPair(IPropertyObject* a, IPropertyObject* b, bool* swap,
                                   int64_t* common_seconds) const {
  if (swap != nullptr) *swap = false;
  if (a == nullptr || b == nullptr) return false;
  if (GetPropertyByte(a, kPropEnabled) == 0 || GetPropertyByte(b, kPropEnabled) == 0) return false;
  const uint8_t kind_a = GetPropertyByte(a, kPropKind), kind_b = GetPropertyByte(b, kPropKind);
  const bool rover_a = IsRoverKind(kind_a), rover_b = IsRoverKind(kind_b);
  if (rover_a || rover_b) {
    // An occupation paired with itself is the base-less kinematic observation.
    if (rover_a && rover_b && a != b) return false;
    // Only kinds 4 and 6 need an option here; a stop of a stop-and-go rover (5) goes on without
    // one.
    if ((kind_a == kOccupationKinematic || kind_b == kOccupationKinematic) &&
        Option(options_, kOptEnableKinematic) == 0)
      return false;
    if ((kind_a == kOccupationStopAndGoMove || kind_b == kOccupationStopAndGoMove) &&
        Option(options_, kOptEnableGo) == 0)
      return false;
    return TestKinematicPair(a, b, rover_a, swap);
  }
  return TestStaticPair(a, b, swap, common_seconds);
}

bool TVectorCreatorRules::TestKinematicPair(IPropertyObject* a, IPropertyObject* b, bool rover_a,
                                            bool* swap) const {
  // At least one of the two is a rover, so when A is not, B is. An occupation paired with itself
  // is base and rover at once, with `swap` set.
  IPropertyObject* base = rover_a ? b : a;
  IPropertyObject* rover = rover_a ? a : b;
  if (swap != nullptr) *swap = rover_a;
  const auto base_span = SpanOf(base), rover_span = SpanOf(rover);
  if (!base_span || !rover_span) return false;
  // An empty span can still satisfy Overlap, for example 50 to 50 within 0 to 100, so it is
  // refused separately.
  if (!(base_span->start < base_span->end) || !(rover_span->start < rover_span->end)) return false;
  if (!Overlap(*base_span, *rover_span)) return false;
  if (GetPropertyULong(rover, kPropKinematicStep) == 0 && GroupHasStep(rover)) return false;
  // No minimum time, satellite count or length applies to kinematic pairs.
  return true;
}

bool TVectorCreatorRules::GroupHasStep(IPropertyObject* rover) const {
  if (index_ == nullptr) return false;
  // No group counts as no step found. If the rover is itself a member it changes nothing, since
  // its own step is already known to be 0.
  IPropertyObjectSet* group = index_->GetGroup(rover);
  for (uint32_t i = 0; group != nullptr && i < group->count(); ++i) {
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(group->get_at(i, &member)) && member && GetPropertyULong(member.Get(), kPropKinematicStep) != 0)
      return true;
  }
  return false;
}

bool TVectorCreatorRules::TestStaticPair(IPropertyObject* a, IPropertyObject* b, bool* swap,
                                         int64_t* common_seconds) const {
  const auto span_a = SpanOf(a), span_b = SpanOf(b);
  if (!span_a || !span_b || !Overlap(*span_a, *span_b)) return false;
  const int64_t common = int64_t{std::min(span_a->end, span_b->end).Seconds()} -
                         int64_t{std::max(span_a->start, span_b->start).Seconds()};
  if (common_seconds != nullptr) *common_seconds = common;
  // Equal lengths in whole seconds set `swap` and so make B the base.
  if (swap != nullptr) *swap = span_b->Seconds() >= span_a->Seconds();

  const uint32_t max_length_km = options_ ? MaxBaselineKm(options_.get(), kOptMaxBaselineKm) : 0;
  // Without a maximum the length is not measured and stays the largest double, which the automatic
  // rule then treats as a long baseline.
  const double length = max_length_km == 0 ? std::numeric_limits<double>::max() : BaselineLength(a, b);
  if (Option(options_, kOptMinTimeType) == kFixedMinTime) {
    if (common < int64_t{min_time_}) return false;
    // An absent length (the largest double) never passes a maximum.
    return max_length_km == 0 || double(max_length_km) * 1000.0 > length;
  }
  return PassesAutomaticRule(a, b, common, max_length_km, length);
}

bool TVectorCreatorRules::PassesAutomaticRule(IPropertyObject* a, IPropertyObject* b, int64_t common_seconds,
                                              uint32_t max_length_km, double length) const {
  const int glonass = CountCommonSatellites(a, b, kGlonassSelector);
  // One common GLONASS satellite is left out of the sum: 5 GPS and 3 GLONASS count as 7, 5 GPS and
  // 1 GLONASS as 5.
  const int satellites = CountCommonSatellites(a, b, kGpsSelector) + (glonass > 1 ? glonass - 1 : 0);
  // A length equal to the maximum passes here but not under the fixed rule.
  if (max_length_km != 0 && double(max_length_km) * 1000.0 < length) return false;
  // Without raw data of both there is no first epoch to judge by: the rule
  // fails rather than count satellites nobody saw.
  const auto first_epoch_value = FirstEpochValue(a, b);
  if (!first_epoch_value) return false;
  return AutomaticRuleHolds(satellites, common_seconds, *first_epoch_value >= 2, length < kShortBaselineMetres);
}

IPropertyObject* TVectorCreatorRules::BaseForRebuildOf(IPropertyObject* p, IPropertyObject* o, bool swap) {
  if (IsRoverKind(GetPropertyByte(p, kPropKind)) || IsRoverKind(GetPropertyByte(o, kPropKind)))
    return BaseOfPair(p, o, swap);
  // `swap` is set when O lasts at least as long as P.
  IPropertyObject* shorter = swap ? p : o;
  // The names compare by character and not by number, so "p10" comes before "p9".
  if (GetPropertyByte(shorter, kPropKind) == kOccupationStatic)
    return LowerPointName(o) < LowerPointName(p) ? o : p;
  return swap ? o : p;
}
