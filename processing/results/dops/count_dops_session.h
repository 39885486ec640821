// The last child of a processing run with "Compute DOPs" on: after the
// processing and RTK sessions have left their solutions in the run's job,
// it computes a mean HDOP and VDOP for every solved vector and every solved
// epoch ray of a fan, over the epochs both receivers recorded together,
// from satellite positions of the occupations' ephemerides. The values stay
// in the job; the run writes them into the observations (68, 69) once
// every child has committed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "framework/module/com_object.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"
#include "processing/results/dops/dop_inputs.h"
#include "processing/results/dops/epoch_cache.h"
#include "processing/results/orbits/sat_position_store.h"

class TProcessingRun;
struct TProcRay;

// The satellites seen above the mask at one epoch: bit (code & 0x3F) of
// the system's word.
struct TSatelliteMasks {
  uint64_t gps = 0;
  uint64_t glonass = 0;
  TSatelliteMasks operator&(const TSatelliteMasks& o) const { return {gps & o.gps, glonass & o.glonass}; }
  friend bool operator==(const TSatelliteMasks&, const TSatelliteMasks&) = default;
};

// A station of a pair: its Earth-fixed position (metres) and the rows of
// its local north, east and up axes.
struct TDopStation {
  triad position;
  matr3_3 axes;
};
// The station at an Earth-fixed position on the WGS84 ellipsoid.
TDopStation DopStationAt(const triad& xyz);

// The run option's elevation mask in whole degrees: the stored signed
// value clamped to 0..90.
int32_t DopElevationMask(IPropertyObject* options);

class TCountDOPsSession : public CComObjectRoot, public IEngineSessionImplBase {
 public:
  ~TCountDOPsSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // Keeps the group (not held: the group holds this session), copies its
  // project and reads its elevation mask; progress 0, the working state,
  // no epoch cache.
  HRESULT Init(TProcessingRun* group);

  TProcessingRun* Group() const { return group_; }
  IPropertyObject* Project() const { return project_.Get(); }
  TSatPositionStore& PositionStore() { return store_; }
  const TSatPositionStore& PositionStore() const { return store_; }
  double SinMask() const { return sin_mask_; }
  void SetSinMask(double sin_mask) { sin_mask_ = sin_mask; }

  // The mean DOPs of an observation over all its base and rover pairs; for
  // a fan ray (`ray` given) the store of its fan is used as it is, else it
  // is refilled from the observation's base occupations. False when no
  // epoch carried weight. Reads only what was taken of the observation.
  bool ObservationDOP(const TDopObservation& observation, double* hdop, double* vdop, int32_t mask_degrees,
                      TProcRay* ray);
  // The same for an observation read on the calling thread (the host's).
  bool ObservationDOP(IPropertyObject* observation, double* hdop, double* vdop, int32_t mask_degrees, TProcRay* ray);
  // Sums w·(DOP at A + DOP at B) over the pair's common epochs; answers the
  // sum of the weights w (0 when no epoch counted). `ray_observation` is
  // the ray's observation for a fan ray, else null.
  double PairDOP(const TDopObservation* ray_observation, const TDopOccupation& a, const TDopOccupation& b,
                 double* hdop_sum, double* vdop_sum, TProcRay* ray);
  // The satellites above the mask at the station, from its epoch record.
  void VisibleSatellites(TSatelliteMasks* masks, const uint8_t* record, const TDopStation& station) const;
  // HDOP and VDOP at the station from the satellites of the record that
  // are in `common`; false with fewer than four or a singular normal
  // matrix.
  bool EpochDOP(const TSatelliteMasks& common, const uint8_t* record, double* hdop, double* vdop,
                const TDopStation& station) const;

  // Sees every epoch that carried weight, with both stations' values (for
  // the tools that judge the DOPs); may be empty.
  struct TEpochDops {
    int64_t milliseconds;
    double weight;
    double hdop[2], vdop[2];
  };
  using EpochObserver = std::function<void(IPropertyObject* a, IPropertyObject* b, const TEpochDops&)>;
  void SetEpochObserver(EpochObserver observer) { epoch_observer_ = std::move(observer); }

 protected:
  // Takes what the worker will read of the job's host objects.
  HRESULT PrepareSession() override;
  HRESULT Execute() override;
  HRESULT Commit() override;
  HRESULT Revert() override;
  // Whether to stop before the next item: a stop request of the worker.
  virtual bool StopRequested() const { return ShouldTerminated(); }

 private:
  const TComLogStream& Log() const;
  // Progress after an item: 99·min(i, n)/n, then the next item.
  void StepProgress(uint64_t total);
  // Refills the store from the observation's base occupations; a base
  // whose span makes no sense fills nothing and is logged once.
  void FillFromBases(const TDopObservation& observation);

  TProcessingRun* group_ = nullptr;
  ComPtr<IPropertyObject> project_;
  int32_t mask_degrees_ = 0;
  double sin_mask_ = 0.0;
  TSatPositionStore store_;
  std::unique_ptr<TEpochCache> cache_;  // only while Execute runs
  TDopInputs inputs_;                   // from PrepareSession to the session's end
  std::set<IPropertyObject*> refused_spans_;  // occupations whose span was logged
  uint64_t done_ = 0;
  EpochObserver epoch_observer_;
};

// A new DOP session, initialised with the group.
HRESULT CreateCountDOPsSession(TProcessingRun* group, IEngineSession** out);
