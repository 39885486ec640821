// The "Roads", "Surfaces" and "Contour lines" folders of a layer. A
// placemark whose geometry came out empty keeps its place without a
// MultiGeometry: an empty one is not KML.
#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/cad/kml_cad_export_session.h"
#include "kml/export/kml_strings.h"
#include "platform/road/road_lines.h"
#include "platform/ui/winmisc.h"

namespace {
constexpr int32_t kPropName = 1, kPropComment = 16, kPropOwnColour = 99;
constexpr int32_t kPropRoadStep = 14, kPropRoadWidth = 34, kPropRoadColour = 35;
constexpr int32_t kPropTriangles = 11, kPropSurfaceShown = 12, kPropCorners = 20, kPropSurfaceColour = 33;
constexpr int32_t kPropVertexCount = 11, kPropContourStyle = 17, kPropStyleWidth = 8, kPropStyleColour = 9;
constexpr uint32_t kConvertNoDefaultGeoid = 0x80;
constexpr uint32_t kValueBits = 0x3FFFFFFF;

uint32_t LineColour(IPropertyObject* object, int32_t id) {
  uint32_t colour = GetPropertyULong(object, id) & kValueBits;
  if (GetPropertyByte(object, kPropOwnColour) == 0) colour = KVHighlightColor(colour, 0.8);
  return colour;
}
}  // namespace

std::optional<kml::Position> TKmlCADExportSession::ConvertedPosition(const GeoCoordPoint& point) const {
  GeoCoordPoint converted = point;
  SetPointCoordProperties(converted, wgs84_.get(), kConvertNoDefaultGeoid,
                          TPropertyObjectInterface<IMetricUnit>(meters_.get()).Get(), project_.get(), nullptr);
  return PointPosition(converted);
}

HRESULT TKmlCADExportSession::WriteRoads(kml::Node layer_folder, const kml::ObjectList& roads) {
  if (roads.empty()) return S_FALSE;
  kml::NodePtr folder = tree_->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kml::strings::kRoads));
  if (FAILED(hr) || FAILED(hr = AddVisibility(folder.get()))) return hr;
  // The road library learns the job's system; the polylines carry their own.
  ComPtr<IPropertyObject> road_system;
  _GetRoadCoordSys(project_.get(), &road_system);
  size_t n = 0;
  for (const auto& held : roads) {
    ++n;
    IPropertyObject* road = held.Get();
    if (StopRequested()) return S_FALSE;
    hr = IsObjectRejected(road);
    if (FAILED(hr)) return hr;
    if (hr != 0) continue;
    kml::NodePtr placemark = tree_->NewElement("Placemark");
    kml::NodePtr style = tree_->NewElement("Style");
    kml::NodePtr line_style = tree_->NewElement("LineStyle");
    kml::NodePtr multi = tree_->NewElement("MultiGeometry");
    if (!placemark || !style || !line_style || !multi) return E_OUTOFMEMORY;
    if (FAILED(hr = AddName(placemark.get(), GetPropertyString(road, kPropName)))) return hr;
    if (FAILED(hr = AddVisibility(placemark.get()))) return hr;
    if (FAILED(hr = AddDescription(placemark.get(), kml::LimitCharacters(kml::HtmlEscaped(GetPropertyString(road, kPropComment)),
                                                                         kml::kDescriptionLimit))))
      return hr;
    if (FAILED(hr = AddTextElement(line_style.get(), "color", kml::Color(LineColour(road, kPropRoadColour))))) return hr;
    if (FAILED(hr = AddTextElement(line_style.get(), "width", std::to_string(GetPropertyByte(road, kPropRoadWidth) & 0x3F))))
      return hr;
    kml::Tree::Append(style.get(), std::move(line_style));
    kml::Tree::Append(placemark.get(), std::move(style));

    kml::RoadPolylines polylines;
    if (FAILED(hr = road_converter_(road, GetPropertyDouble(road, kPropRoadStep), polylines))) return hr;
    bool drawn = false;
    for (const auto& polyline : polylines) {
      std::string coordinates;
      std::optional<kml::Position> last;
      size_t count = 0;
      for (const GeoCoordPoint& point : polyline) {
        const std::optional<kml::Position> position = ConvertedPosition(point);
        if (!position || (last && *last == *position)) continue;
        kml::AppendVertex(coordinates, *position);
        last = position;
        ++count;
      }
      if (count < 2) continue;
      kml::NodePtr geometry = tree_->NewElement("LineString");
      if (!geometry) return E_OUTOFMEMORY;
      if (FAILED(hr = AddAltitudeMode(geometry.get(), extend_to_ground_))) return hr;
      if (FAILED(hr = AddTextElement(geometry.get(), "coordinates", coordinates))) return hr;
      kml::Tree::Append(multi.get(), std::move(geometry));
      drawn = true;
    }
    if (drawn) kml::Tree::Append(placemark.get(), std::move(multi));
    kml::Tree::Append(folder.get(), std::move(placemark));
    ReportProgress(static_cast<uint16_t>(n * 100 / roads.size()));
  }
  kml::Tree::Append(layer_folder, std::move(folder));
  return S_OK;
}

HRESULT TKmlCADExportSession::WriteSurfaces(kml::Node layer_folder, const kml::ObjectList& surfaces) {
  if (surfaces.empty()) return S_FALSE;
  kml::NodePtr folder = tree_->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kml::strings::kSurfaces));
  if (FAILED(hr) || FAILED(hr = AddVisibility(folder.get()))) return hr;
  size_t n = 0;
  for (const auto& held : surfaces) {
    ++n;
    IPropertyObject* surface = held.Get();
    if (StopRequested()) return S_FALSE;
    hr = IsObjectRejected(surface);
    if (FAILED(hr)) return hr;
    if (hr != 0) continue;
    const uint32_t triangles = GetPropertyULong(surface, kPropTriangles);
    if (GetPropertyULong(surface, kPropSurfaceShown) == 0 || triangles == 0) continue;
    kml::NodePtr placemark = tree_->NewElement("Placemark");
    kml::NodePtr style = tree_->NewElement("Style");
    kml::NodePtr poly_style = tree_->NewElement("PolyStyle");
    kml::NodePtr line_style = tree_->NewElement("LineStyle");
    kml::NodePtr multi = tree_->NewElement("MultiGeometry");
    if (!placemark || !style || !poly_style || !line_style || !multi) return E_OUTOFMEMORY;
    if (FAILED(hr = AddName(placemark.get(), GetPropertyString(surface, kPropName)))) return hr;
    if (FAILED(hr = AddVisibility(placemark.get()))) return hr;
    if (FAILED(hr = AddDescription(placemark.get(), kml::LimitCharacters(kml::HtmlEscaped(GetPropertyString(surface, kPropComment)),
                                                                         kml::kDescriptionLimit))))
      return hr;
    if (FAILED(hr = AddTextElement(poly_style.get(), "fill", "0"))) return hr;
    if (FAILED(hr = AddTextElement(line_style.get(), "color", kml::Color(LineColour(surface, kPropSurfaceColour))))) return hr;
    // KML's order: LineStyle before PolyStyle.
    kml::Tree::Append(style.get(), std::move(line_style));
    kml::Tree::Append(style.get(), std::move(poly_style));
    kml::Tree::Append(placemark.get(), std::move(style));

    // Never past the corner array: at most a third of its length.
    uint32_t corners = 0;
    surface->get_ValueDims(kPropCorners, &corners);
    const uint32_t drawable = std::min(triangles, corners / 3);
    bool drawn = false;
    for (uint32_t t = 0; t < drawable; ++t) {
      kml::Position corner[3];
      bool complete = true;
      for (uint32_t k = 0; k < 3 && complete; ++k) {
        const uint32_t index = GetPropertyULong(surface, kPropCorners, static_cast<int32_t>(3 * t + k));
        const std::optional<kml::Position> position = ConvertedPosition(indexed_reader_(surface, index));
        if (!position) complete = false;
        else corner[k] = *position;
      }
      if (!complete) continue;
      std::string coordinates;
      for (const uint32_t k : {2u, 0u, 1u, 2u}) kml::AppendVertex(coordinates, corner[k]);
      kml::NodePtr geometry = tree_->NewElement("LineString");
      if (!geometry) return E_OUTOFMEMORY;
      if (FAILED(hr = AddAltitudeMode(geometry.get(), extend_to_ground_))) return hr;
      if (FAILED(hr = AddTextElement(geometry.get(), "coordinates", coordinates))) return hr;
      kml::Tree::Append(multi.get(), std::move(geometry));
      drawn = true;
    }
    if (drawn) kml::Tree::Append(placemark.get(), std::move(multi));
    kml::Tree::Append(folder.get(), std::move(placemark));
    ReportProgress(static_cast<uint16_t>(n * 100 / surfaces.size()));
  }
  kml::Tree::Append(layer_folder, std::move(folder));
  return S_OK;
}

std::string TKmlCADExportSession::ContourStyleId(uint32_t colour, uint32_t width) {
  // Ids are unique in the document: a style an earlier layer wrote gets the
  // layer's position added.
  std::string id = "contour_" + std::to_string(colour) + "_" + std::to_string(width);
  return id;
}

HRESULT TKmlCADExportSession::WriteContourLines(kml::Node layer_folder, const kml::ObjectList& contour_lines) {
  if (contour_lines.empty()) return S_FALSE;
  kml::NodePtr folder = tree_->NewElement("Folder");
  kml::NodePtr placemark = tree_->NewElement("Placemark");
  kml::NodePtr fill_style = tree_->NewElement("Style");
  kml::NodePtr poly_style = tree_->NewElement("PolyStyle");
  kml::NodePtr multi = tree_->NewElement("MultiGeometry");
  if (!folder || !placemark || !fill_style || !poly_style || !multi) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kml::strings::kContourLines));
  if (FAILED(hr) || FAILED(hr = AddVisibility(folder.get()))) return hr;
  if (FAILED(hr = AddVisibility(placemark.get()))) return hr;
  if (FAILED(hr = AddTextElement(poly_style.get(), "fill", "0"))) return hr;
  kml::Tree::Append(fill_style.get(), std::move(poly_style));
  kml::Tree::Append(placemark.get(), std::move(fill_style));
  std::vector<std::string> layer_ids;  // base ids this layer has written
  bool drawn = false;
  size_t n = 0;
  for (const auto& held : contour_lines) {
    ++n;
    IPropertyObject* line = held.Get();
    if (StopRequested()) return S_FALSE;
    hr = IsObjectRejected(line);
    if (FAILED(hr)) return hr;
    if (hr != 0) continue;
    const uint32_t m = GetPropertyULong(line, kPropVertexCount);
    if (m == 0) continue;
    std::string coordinates;
    uint32_t written = 0;
    for (uint32_t i = 0; i < m; ++i) {
      const std::optional<kml::Position> position = ConvertedPosition(indexed_reader_(line, i));
      if (!position) break;
      kml::AppendVertex(coordinates, *position);
      ++written;
    }
    if (written != m) continue;
    kml::NodePtr geometry = tree_->NewElement("LineString");
    if (!geometry) return E_OUTOFMEMORY;
    if (FAILED(hr = AddAltitudeMode(geometry.get(), false))) return hr;

    ComPtr<IPropertyObject> style_object;
    line->get_Object(kPropContourStyle, &style_object, 0);
    const uint32_t colour = GetPropertyULong(style_object.Get(), kPropStyleColour) & kValueBits;
    const uint32_t width = GetPropertyByte(style_object.Get(), kPropStyleWidth) & 0x3F;
    const std::string base = ContourStyleId(colour, width);
    if (std::find(layer_ids.begin(), layer_ids.end(), base) == layer_ids.end()) {
      layer_ids.push_back(base);
      std::string id = base;
      if (!contour_ids_.insert(id).second) {
        id += "_" + std::to_string(layer_position_);
        contour_ids_.insert(id);
      }
      kml::NodePtr style = tree_->NewElement("Style");
      kml::NodePtr line_style = tree_->NewElement("LineStyle");
      if (!style || !line_style) return E_OUTOFMEMORY;
      if (FAILED(hr = SetElementAttribute(style.get(), "id", id))) return hr;
      if (FAILED(hr = AddTextElement(line_style.get(), "color", kml::Color(colour)))) return hr;
      if (FAILED(hr = AddTextElement(line_style.get(), "width", std::to_string(width)))) return hr;
      kml::Tree::Append(style.get(), std::move(line_style));
      kml::Tree::Append(placemark.get(), std::move(style));
    }
    if (FAILED(hr = AddTextElement(geometry.get(), "coordinates", coordinates))) return hr;
    kml::Tree::Append(multi.get(), std::move(geometry));
    drawn = true;
    ReportProgress(static_cast<uint16_t>(n * 100 / contour_lines.size()));
  }
  if (drawn) kml::Tree::Append(placemark.get(), std::move(multi));
  kml::Tree::Append(folder.get(), std::move(placemark));
  kml::Tree::Append(layer_folder, std::move(folder));
  return S_OK;
}
