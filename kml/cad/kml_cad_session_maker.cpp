// The CAD filter's session: made bare, as the filter base wants it.
#include "kml/cad/kml_cad_export_session.h"
#include "kml/export/kml_export_filters.h"

namespace kml {
HRESULT MakeCadExportSession(IUnknown** out) { return MakeExportSessionObject<TKmlCADExportSession>(out); }
}  // namespace kml
