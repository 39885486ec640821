#include "processing/engine/session/processing_engine_session.h"

HRESULT CreateProcessingEngineSession(TProcessingRun* run, int32_t kind, IEngineSession** out) {
  (void)run;
  (void)kind;
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
