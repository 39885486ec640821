// What the DOP computation reads of a job's host objects, taken on the
// host's thread before the DOP session's worker starts: the user may edit
// the observations, occupations and points while the worker counts, and
// those objects take no lock. The worker reads only these copies, the
// run's job and the occupations' raw-epoch sources, which read the raw
// data as it stood when they were made.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/framework/wrappers.h"
#include "platform/geo/adj_math.h"
#include "processing/results/dops/epoch_pair.h"
#include "processing/results/orbits/sat_position_store.h"

class TProcJob;

// One occupation of an observation.
struct TDopOccupation {
  IPropertyObject* occupation = nullptr;  // identity only: keys and names what the worker reports
  YString name;                           // 1, for the log
  TEpochSide epochs;                      // raw epochs, span and interval
  TGPSTimeNS duration;                    // 8
  TOrbitSource orbits;                    // span, GLONASS offset and ephemerides
  std::optional<triad> station;           // its point (2) in the run's point table
};

// An observation of the job, or a fan ray's observation.
struct TDopObservation {
  IPropertyObject* observation = nullptr;  // identity only
  std::vector<const TDopOccupation*> bases, rovers;  // 55 and 56, in set order
  TRayWindow ray;                                    // 7 and 8
  std::optional<triad> start_station;                // its start point (3) in the point table
};

// A point's position in the run's point table, as the DOP computation
// takes it: none when the table does not hold the point or holds it
// without coordinates (the table goes by point name, as the job keys it).
std::optional<triad> TablePosition(const TProcJob& job, IPropertyObject* point);

class TDopInputs {
 public:
  // Takes what the computation needs of the observation and its
  // occupations (each occupation once); on the host's thread.
  const TDopObservation& Take(IPropertyObject* observation, const TProcJob& job);
  // The observation taken before; null when it was not.
  const TDopObservation* Find(IPropertyObject* observation) const;
  // Lets the objects go; on the host's thread, where they may be the last
  // to hold one the user deleted meanwhile.
  void Clear();

 private:
  const TDopOccupation* TakeOccupation(IPropertyObject* occupation, const TProcJob& job);

  // The objects whose identities the copies keep, held while they are used.
  std::vector<TComPropertyObject> held_;
  std::map<IPropertyObject*, std::unique_ptr<TDopOccupation>> occupations_;
  std::map<IPropertyObject*, TDopObservation> observations_;
};
