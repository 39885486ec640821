// The decision the vector creator makes for every two GPS occupations:
// whether they make a GPS observation at all, whether it is a static
// vector or a kinematic observation, and which occupation is its base; and
// the count of satellites two occupations have in common, which the
// observations built from them carry. It reads the occupations, the
// processing options and the occupations' raw data, and writes nothing.
//
// The agent takes these rules over by deriving from `TVectorCreatorRules`,
// so that its callers name them `TVectorCreator::TestPair` and
// `TVectorCreator::CountCommonSatellites`; the agent sets the options, its
// copy of the minimum time and the engine's occupation index.
#pragma once

#include <cstdint>

#include "platform/framework/wrappers.h"
#include "processing/results/index/occup_index.h"

// Occupation kinds (property 15) as the agent keeps them.
inline constexpr uint8_t kOccupationStatic = 3;         // on a point
inline constexpr uint8_t kOccupationKinematic = 4;      // without a point
inline constexpr uint8_t kOccupationStopAndGoStop = 5;  // on a point
inline constexpr uint8_t kOccupationStopAndGoMove = 6;  // without a point

// Kinds 4, 5 and 6 are only ever the rover of an observation; any other
// kind is handled as static.
bool IsRoverKind(uint8_t kind);

class TVectorCreatorRules {
 public:
  // Minimum common time of the fixed rule until the options are read.
  static constexpr uint32_t kDefaultMinTime = 60;

  // The processing options (the engine) the rules read; none reads every
  // option as 0 (the automatic rule, no kinematic kinds, no maximum length).
  void SetPairingOptions(IPropertyObject* options) { options_ = options; }
  IPropertyObject* PairingOptions() const { return options_.get(); }
  // The agent's copy of option 11 "MinTime", seconds.
  void SetMinTime(uint32_t seconds) { min_time_ = seconds; }
  uint32_t MinTime() const { return min_time_; }
  // The engine's index: the groups in which a rover without a kinematic
  // step is looked for occupations that have one. Not owned; none skips
  // that test.
  void SetOccupIndex(TOccupIndex* index) { index_ = index; }

  // True when A and B make an observation. `swap` (when given) tells which
  // of them is the base: B when set, A when clear (see the Base* helpers).
  // `common_seconds` (when given) receives the whole seconds both static
  // occupations share; no caller needs it.
  bool TestPair(IPropertyObject* a, IPropertyObject* b, bool* swap = nullptr,
                int64_t* common_seconds = nullptr) const;

  // The satellites of the selector (0 GPS, 128 GLONASS) that both
  // occupations saw. An occupation without raw data stands for every
  // satellite, unless neither has raw data: then they share none.
  static int CountCommonSatellites(IPropertyObject* a, IPropertyObject* b, uint8_t selector);

  // The base of a pair that `TestPair`(A, B) accepted with `swap`: what a
  // rebuild after an option change (A earlier in the job, B later) and
  // after a time change of A take, and every kinematic pair.
  static IPropertyObject* BaseOfPair(IPropertyObject* a, IPropertyObject* b, bool swap) { return swap ? b : a; }
  // The base when occupation O is built against each other occupation P
  // after `TestPair`(P, O) accepted them with `swap`: of a static pair the
  // shorter occupation decides (P when equally long): a static one puts
  // the occupation whose point name, lower-cased, sorts first ordinally at
  // the base (P when the names are equal); any other kind puts the longer
  // occupation there (O when equally long).
  static IPropertyObject* BaseForRebuildOf(IPropertyObject* p, IPropertyObject* o, bool swap);

 private:
  bool TestKinematicPair(IPropertyObject* a, IPropertyObject* b, bool rover_a, bool* swap) const;
  bool TestStaticPair(IPropertyObject* a, IPropertyObject* b, bool* swap, int64_t* common_seconds) const;
  bool PassesAutomaticRule(IPropertyObject* a, IPropertyObject* b, int64_t common_seconds, uint32_t max_length,
                           double length) const;
  // A rover without a kinematic step may not pair while another occupation
  // of its group has one.
  bool GroupHasStep(IPropertyObject* rover) const;

  TComPropertyObject options_;
  uint32_t min_time_ = kDefaultMinTime;
  TOccupIndex* index_ = nullptr;
};
