// Processed positions into the project: a point's new WGS84 coordinates as
// a coordinate object of its own, the processed points of a run's job, and
// the rays of a fan onto their rover points.
#pragma once

#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/geo/adj_math.h"
#include "processing/engine/job/proc_job.h"

// Point flag: the point holds processed coordinates.
inline constexpr uint32_t kPointProcessed = 0x2000;

enum class TPositionTarget {
  kPoint,  // the point always takes the new coordinate object
  kRay,    // only when the point's property 52 is 0
};

// A new coordinate object holding WGS84 X, Y, Z (metres), written outside
// any context: nobody refers to it yet.
HRESULT NewCoordinateRecord(const triad& xyz, ComPtr<IPropertyObject>& out);

// Writes WGS84 X, Y, Z (metres) as a new coordinate object of the point,
// marking point and object processed; the point's links go through `ctx`.
HRESULT WriteProcessedPosition(IPropertyObject* point, const triad& xyz, POExecutionContext* ctx,
                               TPositionTarget target);

// The first half of the run's results step: every processed point of the
// job that is not fixed takes its position; each is logged.
void WriteProcessedPoints(const TProcJob& job, POExecutionContext* ctx, const TComLogStream& log);

// After a session's parse: each solved ray that is no event ray gives its
// rover point precision (when the ray has a covariance) and position; an
// unsolved one empties its vector and writes its failure status. Each
// kinematic object of the fan then hears event -1, and, with an undo
// manager, a kinematic undo unit lets it hear it again on undo and redo.
// The event rays' positions are the caller's (computed before this).
void ApplyFanRays(TProcFan& fan, POExecutionContext* ctx);
// Each kinematic object of the fan hears event -1, and, with an undo
// manager, a kinematic undo unit lets it hear it again on undo and redo.
void NotifyKinematicObjects(TProcFan& fan, POExecutionContext* ctx);
