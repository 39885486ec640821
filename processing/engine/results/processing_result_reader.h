// `TProcessingResultReader`: reads the result file of one processing
// session into the run's job and the project's GPS observations. The
// processing session derives from it: it opens the file (`CRXDFile::Open`)
// and the run's execution context, parses, and hands the rest of the run's
// results step on. Vector records write the vector, its quality and status
// into their observation and move the job's points; fan and ray records
// update the fan's rays and their observations; residual records wait in
// the job for the vector record that follows them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/geo/adj_math.h"
#include "platform/rxd/rxd_file.h"
#include "processing/engine/job/proc_job.h"

class TProcessingUndoAction;

// What a session's reader works on; nothing of it is owned.
struct TResultReaderInputs {
  TProcJob* job = nullptr;
  // The session's numbered lists: a record's number is its 1-based
  // position. Null when the session has none of that kind.
  const std::vector<TProcVector*>* vectors = nullptr;
  const std::vector<TProcFan*>* fans = nullptr;
  POExecutionContext* context = nullptr;  // the run's
  TProcessingUndoAction* undo = nullptr;  // the run's, may be null
  TComLogStream log;                      // the session's
  bool save_residuals = false;            // the run's SaveResidiuls option
};

// Status bits of the result records.
namespace result_status {
inline constexpr uint32_t kSolved = 0x80000000u;
inline constexpr uint32_t kInverted = 0x800;
inline constexpr uint32_t kSecondSolution = 0x400;
inline constexpr uint32_t kFailureBits = 0x7ffff000;
inline constexpr uint32_t kNoSatellites = 0x4000000;
inline constexpr uint32_t kNoEphemeris = 0x8000000;
inline constexpr uint32_t kException = 0x20000000;
inline constexpr uint32_t kRayFirst = 0x1;
inline constexpr uint32_t kRaySecond = 0x2;
inline constexpr uint32_t kRayNoCovariance = 0x4;
// Property 60 of a result that failed: its failure code with these bits.
inline constexpr uint16_t kFailedStatus = 0xF0;
}  // namespace result_status

// The failure code of an unsolved status: the number of the highest set
// failure bit above bit 15 (1-based), 0 for none.
uint16_t FailureCode(uint32_t status);
// Property 60 of a solved vector: the status's solution type, with a fixed
// solution (8) made 12 when at least 90 per cent of its epochs were fixed,
// else 4.
uint16_t VectorSolutionStatus(uint32_t status, float quality);
// Property 60 of a solved ray of a fan with `fan_status`, before its low
// byte is taken.
uint16_t RaySolutionStatus(uint32_t fan_status, uint32_t ray_status);

// The result file of a session of `kind` in the run folder; empty for an
// unknown kind.
YString ResultFileName(const YString& run_folder, int32_t kind);

// Empties the observation's residual store, with a snapshot first (undo
// may be null) so that undoing the run brings the residuals back.
void ClearObservationResiduals(IPropertyObject* observation, TProcessingUndoAction* undo);

// Residual entries of one kind an epoch record can hold.
inline constexpr size_t kMaxResidualsPerKind = 255;

class TProcessingResultReader : public CRXDFile {
 public:
  explicit TProcessingResultReader(TResultReaderInputs inputs);

  // Reads the session's result file of `kind` (1 static, 2 stop-and-go,
  // 3 kinematic) in the run folder (which ends with the separator) inside
  // the run's execution context, then applies the rays of the session's
  // fans to their rover points. 0 when the file was parsed, else 1 (the
  // session's vectors stay unprocessed). The run counts the commit and
  // runs its results step afterwards.
  int32_t ReadResults(const YString& run_folder, int32_t kind, TParserCallBack* callback);

  bool MakeVector(const TRXDVector& record) override;
  bool MakeFan(const TRXDFan& record) override;
  bool MakeRay(const TRXDRay& record) override;
  bool MakeResidual(const TRXDResidual& record) override;

  // The base position of the fan read last.
  const triad& CurrentFanBase() const { return fan_base_; }

 protected:
  const TResultReaderInputs& inputs() const { return in_; }
  // The positions of a fan's event epochs, before its rays are applied;
  // the session computes them.
  virtual void ComputeEventPositions(TProcFan& fan) { (void)fan; }

 private:
  void StoreQueuedResiduals(TProcVector& vector);
  void WriteRoverPrecision(const TRXDVector& record, IPropertyObject* observation, IPropertyObject* rover,
                           bool base_was_processed);
  void LogFailure(IPropertyObject* observation, uint32_t status);
  TProcRay* MatchRay(TProcFan& fan, TGPSTimeNS time);

  TResultReaderInputs in_;
  triad fan_base_;
  // The fan whose rays the job's cursor walks; null before a solved fan.
  TProcFan* cursor_fan_ = nullptr;
};
