// The baseline vector of a kinematic event from the solved epochs around it:
// a weighted quadratic fit per Earth-fixed axis over the nearest solved rays
// of the fan, evaluated at the event instant.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/objcore/gps_time.h"
#include "processing/engine/job/job_records.h"
#include "processing/results/events/polynomial.h"

// Neighbours the fit takes, and the degree it fits them with.
inline constexpr int kEventNeighbours = 3;
inline constexpr int kEventFitDegree = 2;

// A solved ray of the fan that an event is fitted from, with its epoch time.
struct TEventNeighbour {
  TGPSTimeNS time;
  const TProcRay* ray = nullptr;
};

// The event's fit partners and the one nearest to it in time.
struct TEventNeighbours {
  std::vector<TEventNeighbour> rays;  // earliest first
  const TProcRay* nearest = nullptr;
};

// Seconds from `from` to `to`, exact to the nanosecond before the division.
double SecondsBetween(TGPSTimeNS from, TGPSTimeNS to);

// Up to three solved rays that are no events around the event at `place`:
// the first one before it, then those after it, then further ones before it
// when still short. Every ray of the fan may serve, its first one included.
// The nearest is the one closest in time, the first met on a tie.
TEventNeighbours ChooseEventNeighbours(const TProcFan& fan, std::map<TGPSTimeNS, TProcRay>::const_iterator place);

// Fits the neighbours' X, Y and Z components over their time since the first
// neighbour, weighting each by 1 / s², s the spread of its covariance's
// diagonal (1 when that is 0). 0 on success; 1 when the set has no more rays
// than the degree; 2 when the normal matrix does not invert (the axes are
// then left empty).
int FitAxes(const std::vector<TEventNeighbour>& neighbours, int degree, std::array<TPolynomial, 3>& axes);

// Fits the event at `event_time` from its neighbours: on success the event
// ray holds the vector at that instant and is solved, and `velocity` holds
// the vector's rate (metres per second). False when the fit fails; the event
// ray is then unchanged.
bool FitEventVector(TProcRay& event, TGPSTimeNS event_time, const std::vector<TEventNeighbour>& neighbours,
                    std::array<double, 3>* velocity);
