// A processing run's job as the DOP session finds it after the processing
// sessions: occupations imported from RINEX files with their navigation
// files, GPS observations over them, the run's point table and solved
// vectors and fans; the run's options carry the elevation mask.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/log_stream.h"
#include "processing/results/dops/count_dops_session.h"
#include "processing/results/dops/tests/imported_occupations.h"
#include "processing/results/tests/support/stand_in_run.h"

namespace kvresults::testing {

// A stand-in run with a real copy of the processing options.
class TDopRun : public TStandInRun {
 public:
  explicit TDopRun(int32_t awaited = 1);
  IPropertyObject* Options() const override { return options_.Get(); }
  // The stored elevation mask (signed whole degrees), as a run parameter
  // would set it.
  void SetElevationMask(int32_t degrees);

 private:
  ComPtr<IPropertyObject> options_;
};

// The APPROX POSITION XYZ of a RINEX observation file.
std::array<double, 3> ApproxPosition(const std::filesystem::path& observation);

struct DopRunTest : ImportedOccupationTest {
  DopRunTest();
  ~DopRunTest() override;

  // A GPS observation over base and rover occupations (sets 55 and 56).
  ComPtr<IPropertyObject> Observation(const std::vector<IPropertyObject*>& bases,
                                      const std::vector<IPropertyObject*>& rovers);
  // The occupation's point in the run's point table at `xyz` (type 1, as
  // a result leaves it; type -1 for a point without coordinates).
  void TablePoint(IPropertyObject* occupation, const std::array<double, 3>& xyz, int32_t type = 1);
  // A solved (or not) vector of the run's static or stop-and-go list.
  TProcVector& StaticVector(IPropertyObject* observation, bool solved = true);
  TProcVector& StopGoVector(IPropertyObject* observation, bool solved = true);
  // A ray observation of the fan over the base and rover occupations,
  // starting `start_ms` after the rover's first epoch for `duration_ms`,
  // from the base's point; its ray solved at `xyz`.
  TProcRay& Ray(TProcFan& fan, IPropertyObject* base, IPropertyObject* rover, int64_t start_ms, int64_t duration_ms,
                const std::array<double, 3>& xyz);

  // Runs the session as the host does (start, wait, commit); its log
  // lines come back. `meanwhile` runs on this thread, the host's, right
  // after the start, while the worker works.
  std::vector<TLogLine> RunSession(TCountDOPsSession* session, const std::function<void()>& meanwhile = {});

  TDopRun run;
};

// The sample pair, with the navigation file beside each.
std::filesystem::path SampleFile(const std::string& name);

}  // namespace kvresults::testing
