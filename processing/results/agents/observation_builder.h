// Builds the GPS observation of a pair of occupations that the pairing
// rules accepted: a static vector when the rover stands on a point, else a
// kinematic observation with one element per taken epoch of the rover (and
// per event), a ray object and a point per element. It also keeps the
// derived values of static vectors current when occupation times change and
// keeps a static vector in point-name order.
//
// Every write goes to the host's objects; objects join the job in the
// caller's context, so a build undoes with the change that caused it.
// The vector creator takes the builder over by deriving from it.
#pragma once

#include <cstdint>

#include "platform/framework/wrappers.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/objcore/gps_time.h"
#include "processing/results/agents/pairing_rules.h"

// Observation flags (property 46) as the builder writes them.
inline constexpr uint8_t kObservationProcessed = 0x1;
inline constexpr uint8_t kObservationKinematic = 0x4;
inline constexpr uint8_t kObservationStopAndGo = 0x8;

// Point flags (property 14) the builder sets.
inline constexpr uint32_t kPointKinematic = 0x4;
inline constexpr uint32_t kPointStopAndGo = 0x8;
inline constexpr uint32_t kPointEvent = 0x4000000;

class TObservationBuilder : public TVectorCreatorRules {
 public:
  virtual ~TObservationBuilder() = default;

  // The job that new observations and points join, and the environment
  // new objects are made in. The job is not held: its environment keeps it.
  void SetProject(IPropertyObject* project, IUnknown* environment);
  IPropertyObject* Project() const { return project_; }

  // Makes the observation of rover R over base B (none: a kinematic
  // observation without base), or, when the pair has one already in either
  // direction, only marks it to take part in processing again.
  void BuildObservation(IPropertyObject* base, IPropertyObject* rover, bool notify, POExecutionContext* ctx);
  // The first observation in X's rover set (56) whose base set (55) holds
  // Y; with Y none, the first whose base set is empty.
  static TComPropertyObject FindObservation(IPropertyObject* x, IPropertyObject* y);

  // The static vectors the occupation is a base or rover of get their
  // time, span, satellites and epoch count again.
  void RefreshStaticVectorsOf(IPropertyObject* occupation, bool notify, POExecutionContext* ctx) const;
  void RefreshStaticVector(IPropertyObject* observation, bool notify, POExecutionContext* ctx) const;
  // A plain static vector goes from the point whose name sorts first (in
  // natural order) to the other: one that runs the other way is reversed,
  // one between two points of the same name is destroyed.
  static void NormalizeStaticVector(IPropertyObject* observation, bool notify, POExecutionContext* ctx);

  // Epochs of a common span of `seconds` recorded every `interval_ms`
  // (the longer interval of the pair); at least 1, 0 when nothing is
  // recorded at an interval.
  static uint32_t EpochsInSpan(int64_t seconds, uint32_t interval_ms);

 protected:
  // The rover's raw epochs, from which a kinematic observation's elements
  // come (and their points' positions, where the epochs carry one): the
  // occupation's own; null without raw data. Another receiver's reader
  // may serve them instead.
  virtual ComPtr<IRawEpochSource> RawEpochsOf(IPropertyObject* rover) const;

  TComPropertyObject NewObject(REFCLSID clsid) const;
  // The job's point of that name, none when there is none.
  TComPropertyObject FindPoint(const YString& name) const;

  IPropertyObject* project_ = nullptr;
  IUnknown* environment_ = nullptr;

 private:
  // What a build reads of its pair once.
  struct TPair {
    IPropertyObject* base = nullptr;  // none: a kinematic observation without base
    IPropertyObject* rover = nullptr;
    bool stop_and_go = false;  // the rover is a stop-and-go occupation
    TGPSTimeNS rover_start;    // 9 of the rover
    TGPSTimeNS start, end;     // the later start and the earlier end of the pair
    uint8_t gps = 0, glonass = 0;  // satellites both saw
    uint32_t base_interval_ms = 0, rover_interval_ms = 0;
  };
  bool MakeStaticVector(const TPair& pair, TComPropertyObject* made) const;
  bool MakeKinematicObservation(const TPair& pair, uint32_t* elements, TComPropertyObject* made) const;
  void WalkEpochs(const TPair& pair, const TComPropertyObject& observation, const TComPropertyObject& earlier_run,
                  bool had_rover, uint32_t elements, bool notify, POExecutionContext* ctx) const;

  TComPropertyObjectSet points_;
};
