// The "Points" folder: one placemark per point with a position, its own
// picture as icon, and a description of its code, height and comment.
#include "framework/propobj/property_access.h"
#include "kml/map/kml_map_export_session.h"
#include "kml/map/map_descriptions.h"
#include "kml/export/kml_strings.h"
#include "framework/strings/module_string.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropKindBits = 14;
constexpr int32_t kPropComment = 16;
constexpr int32_t kPropCode = 49;
// Either bit marks a point measured on the move.
constexpr uint32_t kKinematicBits = 0x004 | 0x800;

}  // namespace

// Writes the points in list order into a detached folder that joins the parent only at the end, so
// a failure leaves the parent unchanged. A point that is rejected or has no position is passed
// over without an error.
HRESULT TKmlMapExportSession::WritePoints(kml::Node parent, const kml::ObjectList& points) {
  const size_t n = points.size();
  if (n == 0) return S_FALSE;
  kml::NodePtr folder = Document()->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kml::strings::kPoints));
  if (FAILED(hr)) return hr;

  size_t count = 0;
  for (const ComPtr<IPropertyObject>& point : points) {
    ++count;
    // Three outcomes: a failure ends the export, 0 accepts the point, and any other success code
    // skips it.
    const HRESULT rejected = IsObjectRejected(point.Get());
    if (FAILED(rejected)) return rejected;
    if (rejected == 0) {
      // The position is worked out once and passed on, so the height in the description and the
      // coordinates of the geometry come from the same reading.
      if (const std::optional<kml::Position> position = ObjectPosition(point.Get())) {
        hr = WritePointPlacemark(folder.get(), point.Get(), *position);
        if (FAILED(hr)) return hr;
      }
    }
    // Outside the test, so skipped points move the progress on too and the last one reports 100.
    ReportProgress(static_cast<uint16_t>(count * 100 / n));
  }
  return kml::Tree::Append(parent, std::move(folder)) != nullptr ? S_OK : E_POINTER;
}

HRESULT TKmlMapExportSession::WritePointPlacemark(kml::Node folder, IPropertyObject* point,
                                                  const kml::Position& position) {
  kml::NodePtr placemark = Document()->NewElement("Placemark");
  if (!placemark) return E_OUTOFMEMORY;
  // One of the two bits is enough: the mask is 0x804, so kind bits 0x014 or 0x800 select the
  // kinematic switches, while 0x010 selects the static ones.
  const bool kinematic = (GetPropertyULong(point, kPropKindBits) & kKinematicBits) != 0;
  const bool show_name = kinematic ? show_.kinematic_name : show_.static_name;
  const bool show_code = kinematic ? show_.kinematic_code : show_.static_code;
  const bool show_height = kinematic ? show_.kinematic_height : show_.static_height;
  HRESULT hr = S_OK;
  // With the switch off the left side ends the test, AddName is not called and the placemark gets
  // no name element.
  if (show_name && FAILED(hr = AddName(placemark.get(), GetPropertyString(point, kPropName)))) return hr;
  // Code and height are passed together with their switches; the comment has no switch here.
  const std::string description = kml_map::MapPointDescription(
      show_code, show_height, GetPropertyString(point, kPropCode), position.height,
      GetPropertyString(point, kPropComment));
  if (FAILED(hr = AddDescription(placemark.get(), description))) return hr;
  std::string icon;
  if (FAILED(hr = GetPointIcon(point, &icon))) return hr;
  if (FAILED(hr = AddIconStyle(placemark.get(), icon))) return hr;
  kml::NodePtr geometry = Document()->NewElement("Point");
  if (!geometry) return E_OUTOFMEMORY;
  if (FAILED(hr = AddAltitudeMode(geometry.get(), ExtendToGround()))) return hr;
  if (FAILED(hr = AddTextElement(geometry.get(), "coordinates", kml::FormatPosition(position)))) return hr;
  // The geometry is added after name, description and style, as KML's order of placemark children
  // demands.
  kml::Tree::Append(placemark.get(), std::move(geometry));
  return kml::Tree::Append(folder, std::move(placemark)) != nullptr ? S_OK : E_POINTER;
}
