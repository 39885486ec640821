#include "processing/engine/results/apply_results.h"

#include "framework/strings/module_string.h"
#include "processing/engine/results/log_line.h"
#include "processing/engine/results/processing_result_reader.h"
#include "processing/engine/results/result_property_writes.h"
#include "processing/engine/results/result_strings.h"

namespace {

constexpr int32_t kPropDelta = 19;  // 19, 20, 21
constexpr int32_t kPropStatus = 60;
constexpr int32_t kPropDop = 68;  // 68, 69

void WriteDops(IPropertyObject* observation, const std::array<double, 2>& dop, POExecutionContext* ctx) {
  for (int i = 0; i < 2; ++i) WriteFloat(observation, kPropDop + i, static_cast<float>(dop[i]), true, ctx);
}

void EmptyDops(IPropertyObject* observation, POExecutionContext* ctx) {
  for (int i = 0; i < 2; ++i) WriteEmpty(observation, kPropDop + i, true, ctx);
}

void CopyDops(IPropertyObject* from, IPropertyObject* to, POExecutionContext* ctx) {
  for (int i = 0; i < 2; ++i) {
    float value = 0;
    if (from != nullptr && from->get_Value_raw(kPropDop + i, &value, 0) == S_OK) {
      WriteFloat(to, kPropDop + i, value, true, ctx);
    } else {
      WriteEmpty(to, kPropDop + i, true, ctx);
    }
  }
}

// Answers whether the vector was processed.
bool ApplyVector(const TApplyResultsInputs& run, TProcVector& vector) {
  IPropertyObject* observation = vector.observation.get();
  POExecutionContext* ctx = run.context;
  if (vector.processed) {
    if (vector.residuals.empty()) ClearObservationResiduals(observation, run.undo);
    if (vector.dop_valid) {
      WriteDops(observation, vector.dop, ctx);
    } else {
      EmptyDops(observation, ctx);
    }
    return true;
  }
  ClearObservationResiduals(observation, run.undo);
  for (int i = 0; i < 3; ++i) WriteEmpty(observation, kPropDelta + i, true, ctx);
  WriteUShort(observation, kPropStatus, static_cast<uint16_t>(vector.failure | result_status::kFailedStatus), true,
              ctx);
  EmptyDops(observation, ctx);
  return false;
}

// Answers the number of solved rays.
int32_t ApplyFan(const TApplyResultsInputs& run, TProcFan& fan) {
  int32_t solved = 0;
  IPropertyObject* latest_with_dops = nullptr;
  for (auto& [time, ray] : fan.rays) {
    IPropertyObject* observation = ray.observation.get();
    if (ray.event_ray) {
      if (run.count_dops && latest_with_dops != nullptr) {
        CopyDops(latest_with_dops, observation, run.context);
      } else {
        EmptyDops(observation, run.context);
      }
      continue;
    }
    if (ray.solved) ++solved;
    if (ray.solved && ray.dop_valid) {
      WriteDops(observation, ray.dop, run.context);
      latest_with_dops = observation;
    } else {
      EmptyDops(observation, run.context);
    }
  }
  return solved;
}

}  // namespace

TApplyResultsAnswer ApplyResults(const TApplyResultsInputs& run) {
  TApplyResultsAnswer answer;
  if (run.job == nullptr) return answer;
  TProcJob& job = *run.job;
  int32_t vectors = 0, processed = 0, rays = 0;
  for (auto* list : {&job.static_vectors, &job.stop_go_vectors}) {
    for (auto& [key, vector] : *list) {
      ++vectors;
      processed += ApplyVector(run, vector) ? 1 : 0;
    }
  }
  for (auto* fans : {&job.stop_go_fans, &job.kinematic_fans}) {
    for (auto& [key, fan] : *fans) rays += ApplyFan(run, fan);
  }

  if (vectors > 0 && processed > 0) {
    answer.final_text = FormatLogLine(LoadModuleString(result_strings::kVectorsProcessed),
                                      {int64_t{processed}, int64_t{vectors}});
    answer.has_final_text = true;
    run.log.Message(answer.final_text, processed == vectors ? kLogAllProcessed : kLogReport);
  } else if (vectors > 0) {
    answer.final_text = FormatLogLine(LoadModuleString(result_strings::kNoVectorProcessed), {int64_t{vectors}});
    answer.has_final_text = true;
    run.log.Message(answer.final_text, kLogError);
    run.log.Message(answer.final_text, kLogReport);
    answer.result = 1;
  } else if (rays == 0) {
    const YString text = LoadModuleString(result_strings::kNoRayProcessed);
    run.log.Message(text, kLogError);
    run.log.Message(text, kLogReport);
    answer.result = 1;
  }
  return answer;
}
