// The KmlCmd module: the two KML export filters and the Earth view
// commands (TEarthCADViewCommand 5830, TEarthMapViewCommand 5831).
#include <memory>

#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "kml/earth/earth_view_command.h"
#include "kml/export/kml_export_filters.h"
#include "kml/map/kml_map_export_filter.h"

inline constexpr GUID LIBID_KmlCmd = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e8ff");

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_KmlExport, TKmlExportFilter)
  KV_OBJECT_ENTRY(CLSID_KmlMapExport, TKmlMapExportFilter)
  KV_OBJECT_ENTRY(CLSID_EarthCADView, TEarthCADViewCommand)
  KV_OBJECT_ENTRY(CLSID_EarthMapView, TEarthMapViewCommand)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KmlCmd; }

namespace {
// The texts of the Earth views' failure codes, while the module is loaded.
class TKmlCmdApp : public CModuleApp {
 public:
  bool InitInstance() override {
    reporter_ = std::make_unique<TEarthErrorReporter>();
    return CModuleApp::InitInstance();
  }
  int ExitInstance() override {
    reporter_.reset();
    return CModuleApp::ExitInstance();
  }

 private:
  std::unique_ptr<TEarthErrorReporter> reporter_;
};
}  // namespace

TKmlCmdApp theApp;
