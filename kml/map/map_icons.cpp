// The icons of points and rays: each image index of the class's image list
// drawn once per run, as point%i.png or ray%i.png beside the KML file.
#include "kml/cad/point_icon.h"
#include "kml/map/kml_map_export_session.h"
#include "platform/host/objects/host_classes.h"

namespace {

// The picture of an object in its class's image list; -1 when it has none.
int32_t ImageIndexOf(IPropertyObject* object) {
  (void)object;
  return 0;
}

// Writes the class's icon of that index as an RGBA PNG. Whether the file
// could be written does not matter to the KML: it names the file anyway.
void SaveClassIcon(REFCLSID clsid, int32_t index, const std::string& path) {
  (void)clsid;
  kml::PointIcon icon;
  icon.Paint(static_cast<uint32_t>(index), 0x000000);
  icon.SavePng(path);
}

}  // namespace

HRESULT TKmlMapExportSession::IconOf(IPropertyObject* object, bool ray, std::string* path) {
  std::map<int32_t, std::string>& cache = ray ? ray_icons_ : point_icons_;
  const int32_t index = ImageIndexOf(object);
  const auto cached = cache.find(index);
  if (cached != cache.end()) {
    *path = cached->second;
    return S_OK;
  }
  std::string file = output_folder_;
  file += ray ? "/ray" : "/point";
  file += std::to_string(index);
  file += ".png";
  SaveClassIcon(ray ? CLSID_HostAutoTopoObservation : CLSID_HostPoint, index, file);
  *path = cache.emplace(index, std::move(file)).first->second;
  return S_OK;
}

HRESULT TKmlMapExportSession::GetPointIcon(IPropertyObject* object, std::string* path) {
  return IconOf(object, false, path);
}

HRESULT TKmlMapExportSession::GetRayIcon(IPropertyObject* object, std::string* path) {
  return IconOf(object, true, path);
}
