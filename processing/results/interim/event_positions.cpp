#include "processing/results/interim/event_positions.h"

#include <mutex>

#include "platform/framework/execution_context.h"

namespace {
std::mutex g_mutex;
std::vector<TEventPositionsCall> g_calls;
}  // namespace

void ComputeEventPositions(TProcFan& fan, TProcessingRun* run) {
  std::lock_guard lock(g_mutex);
  g_calls.push_back({&fan, run, CurrentContext() != nullptr});
}

std::vector<TEventPositionsCall> EventPositionsCalls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

void ClearEventPositionsCalls() {
  std::lock_guard lock(g_mutex);
  g_calls.clear();
}
