/*
 * Keeps the table of functions through which a run obtains its child sessions and the raw-data
 * export filter. An atomic pointer selects the table in use.
 */
#include "processing/engine/run/run_sessions.h"

#include <atomic>

#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/host_calls.h"
#include "processing/engine/rtk/rtk_engine_session.h"
#include "processing/engine/session/processing_engine_session.h"
#include "processing/results/autoimport/net_import_session.h"
#include "processing/results/dops/count_dops_session.h"

namespace {

HRESULT FindRawDataExportFilter(IUnknown* environment, IExportFilter** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> filter;
  HRESULT hr = KVCoFindObject(environment, CLSID_HostRawDataExport, &filter);
  if (FAILED(hr)) return hr;
  // A lookup can succeed and still leave no object; this turns that case into a failure before the
  // pointer is used.
  if (!filter) return E_NOINTERFACE;
  return filter->QueryInterface(IID_OF(IExportFilter), reinterpret_cast<void**>(out));
}

const TRunSessionFactories kReal{&CreateProcessingEngineSession, &CreateRTKEngineSession, &CreateCountDOPsSession,
                                 &CreateNetImportSession, &FindRawDataExportFilter};

std::atomic<const TRunSessionFactories*> g_factories{&kReal};

}  // namespace

const TRunSessionFactories& DefaultRunSessionFactories() { return kReal; }
const TRunSessionFactories& RunSessionFactories() { return *g_factories.load(); }
// Only the pointer is stored, so a replacement table must stay alive until another one takes its
// place.
void SetRunSessionFactories(const TRunSessionFactories* factories) {
  g_factories.store(factories != nullptr ? factories : &kReal);
}
