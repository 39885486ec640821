// The icons of points and rays: each picture of the class's image list
// drawn once per run, as point%i.png or ray%i.png beside the KML file.
#include "kml/map/kml_map_export_session.h"
#include "platform/framework/image_index.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/image_list.h"
#include "platform/host/objects/host_classes.h"

namespace {

// The list's icon `index` saved through the encoder. Whether the file
// could be written does not matter to the KML: it names the file anyway.
void SaveListIcon(HIMAGELIST list, int32_t index, const CLSID& encoder, const std::string& path) {
  HICON icon = ImageList_GetIcon(list, index, 0);
  if (icon == nullptr) return;
  Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromHICON(icon);
  DestroyIcon(icon);
  if (bitmap == nullptr) return;
  bitmap->Save(path.c_str(), &encoder);
  delete bitmap;
}

}  // namespace

HRESULT TKmlMapExportSession::IconOf(IPropertyObject* object, bool ray, std::string* path) {
  std::map<int32_t, std::string>& cache = ray ? ray_icons_ : point_icons_;
  const int32_t index = TComPropertyObject(object).get_image_index();
  const auto cached = cache.find(index);
  if (cached != cache.end()) {
    *path = cached->second;
    return S_OK;
  }
  std::string file = output_folder_ + (ray ? "/ray" : "/point") + std::to_string(index) + ".png";
  const TComPropertyObjectFactory factory(ray ? CLSID_HostAutoTopoObservation : CLSID_HostPoint);
  if (auto list = static_cast<HIMAGELIST>(factory.create_image_list(kImageListSmallIcons))) {
    SaveListIcon(list, index, PngEncoder(), file);
    ImageList_Destroy(list);
  }
  *path = cache.emplace(index, std::move(file)).first->second;
  return S_OK;
}

HRESULT TKmlMapExportSession::GetPointIcon(IPropertyObject* object, std::string* path) {
  return IconOf(object, false, path);
}

HRESULT TKmlMapExportSession::GetRayIcon(IPropertyObject* object, std::string* path) {
  return IconOf(object, true, path);
}
