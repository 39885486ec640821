// The CAD filter's session: made bare, as the filter base wants it.
#include <new>

#include "kml/cad/kml_cad_export_session.h"
#include "kml/export/kml_export_filters.h"

namespace kml {
HRESULT MakeCadExportSession(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<TKmlCADExportSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = session->FinalConstruct();
  if (FAILED(hr)) {
    delete session;
    return hr;
  }
  // No reference held: the filter base takes the first.
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}
}  // namespace kml
