#include "processing/engine/rtk/rtk_engine_session.h"

HRESULT CreateRTKEngineSession(TProcessingRun* run, int32_t job_index, IEngineSession** out) {
  (void)run;
  (void)job_index;
  if (out != nullptr) *out = nullptr;
  return E_NOTIMPL;
}
