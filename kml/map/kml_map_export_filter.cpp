/*
 * Registers the map view's export filter with its name, its object classes and resource id 5833,
 * and makes a new map session on request, with the out pointer cleared before the attempt.
 */
#include "kml/map/kml_map_export_filter.h"

#include "kml/export/kml_strings.h"
#include "kml/map/kml_map_export_session.h"
#include "platform/host/objects/host_classes.h"

namespace {
const CLSID kMapClasses[] = {CLSID_HostPoint, CLSID_HostLayer, CLSID_HostGpsObservation, CLSID_HostLevelObservation,
                             CLSID_HostTapeObservation};
}  // namespace

TKmlMapExportFilter::TKmlMapExportFilter() { Setup(kml::strings::kMapFilterName, kMapClasses, 5833); }

HRESULT TKmlMapExportFilter::CreateSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return kml::MakeMapExportSession(out);
}
