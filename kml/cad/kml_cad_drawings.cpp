// The "Roads", "Surfaces" and "Contour lines" folders of a layer. A
// placemark whose geometry came out empty keeps its place without a
// MultiGeometry: an empty one is not KML.
#include <libxml/tree.h>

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
// Ids have meaning only together with the kind of object: 11 is the triangle count on a surface
// but the vertex count on a contour line.
constexpr int32_t kPropVertexCount = 11, kPropContourStyle = 17, kPropStyleWidth = 8, kPropStyleColour = 9;
constexpr uint32_t kConvertNoDefaultGeoid = 0x80;
// Keeps the low 30 bits and drops the top two, so 0xC0FF8000 becomes 0x00FF8000.
constexpr uint32_t kValueBits = 0x3FFFFFFF;

uint32_t LineColour(IPropertyObject* object, int32_t id) {
  uint32_t colour = GetPropertyULong(object, id) & kValueBits;
  // A zero flag sends the colour through KVHighlightColor; otherwise the stored colour is used as
  // it is.
  if (GetPropertyByte(object, kPropOwnColour) == 0) colour = KVHighlightColor(colour, 0.8);
  return colour;
}
}  // namespace

// Converts a copy, so the caller's point keeps its own system. An empty result means the point has
// no usable position, and the writers below test for that before they add a vertex.
std::optional<kml::Position> TKmlCADExportSession::ConvertedPosition(const GeoCoordPoint& point) const {
  GeoCoordPoint converted = point;
  SetPointCoordProperties(converted, wgs84_.get(), kConvertNoDefaultGeoid,
                          TPropertyObjectInterface<IMetricUnit>(meters_.get()).Get(), project_.get(), nullptr);
  return PointPosition(converted);
}

// The walk of a layer's objects of one kind: `write` makes the placemark of
// each object the filter lets through, the folder is appended at the end.
template <class WriteOne>
HRESULT TKmlCADExportSession::WalkObjects(kml::Node layer_folder, const kml::ObjectList& objects, uint32_t name_id,
                                         WriteOne write, const std::function<void(kml::Node folder)>& finish) {
  // Returns before the folder is made, so a layer gets no empty folder for a kind it lacks.
  // `finish` is not called either.
  if (objects.empty()) return S_FALSE;
  kml::NodePtr folder;
  HRESULT hr = NewObjectFolder(name_id, &folder);
  if (FAILED(hr)) return hr;
  size_t n = 0;
  for (const auto& held : objects) {
    // Counts skipped objects too, so progress follows the place in the list: the third of eight
    // objects reports 300 / 8 = 37.
    ++n;
    // Three outcomes besides an error: S_OK writes the object, kWalkStopped ends the walk with the
    // folder unattached, and other success codes skip just this object.
    if ((hr = NextObject(held.Get())) != S_OK) {
      if (FAILED(hr)) return hr;
      if (hr == kWalkStopped) return S_FALSE;
      continue;
    }
    hr = write(held.Get(), folder.get());
    if (FAILED(hr)) return hr;
    if (hr == S_OK) ReportProgress(static_cast<uint16_t>(n * 100 / objects.size()));
  }
  // Runs once after the last object and before the folder is attached; a stop or an error bypasses
  // it.
  if (finish) finish(folder.get());
  kml::Tree::Append(layer_folder, std::move(folder));
  return S_OK;
}

// Name, visibility and description in the schema's order.
HRESULT TKmlCADExportSession::NewDrawingPlacemark(IPropertyObject* object, kml::NodePtr* placemark) {
  *placemark = tree_->NewElement("Placemark");
  if (!*placemark) return E_OUTOFMEMORY;
  HRESULT hr = AddName(placemark->get(), GetPropertyString(object, kPropName));
  if (FAILED(hr) || FAILED(hr = AddVisibility(placemark->get()))) return hr;
  // The limit is applied after escaping, because escaping can lengthen the text.
  hr = AddDescription(placemark->get(),
                      kml::LimitCharacters(kml::HtmlEscaped(GetPropertyString(object, kPropComment)), kml::kDescriptionLimit));
  // AddDescription may succeed with another code than S_OK; callers get a plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT TKmlCADExportSession::WriteRoads(kml::Node layer_folder, const kml::ObjectList& roads) {
  // The road library learns the job's system; the polylines carry their own.
  if (!roads.empty()) {
    ComPtr<IPropertyObject> road_system;
    _GetRoadCoordSys(project_.get(), &road_system);
  }
  return WalkObjects(layer_folder, roads, kml::strings::kRoads, [this](IPropertyObject* road, kml::Node folder) {
    kml::NodePtr placemark, multi = tree_->NewElement("MultiGeometry");
    HRESULT hr = NewDrawingPlacemark(road, &placemark);
    if (FAILED(hr)) return hr;
    if (!multi) return E_OUTOFMEMORY;
    // The mask limits the width to 0 to 63: a stored 69 gives 5.
    if (FAILED(hr = AddLineStyle(placemark.get(), LineColour(road, kPropRoadColour),
                                 GetPropertyByte(road, kPropRoadWidth) & 0x3Fu)))
      return hr;
    kml::RoadPolylines polylines;
    if (FAILED(hr = road_converter_(road, GetPropertyDouble(road, kPropRoadStep), polylines))) return hr;
    for (const auto& polyline : polylines) {
      std::string coordinates;
      std::optional<kml::Position> last;
      size_t count = 0;
      for (const GeoCoordPoint& point : polyline) {
        const std::optional<kml::Position> position = ConvertedPosition(point);
        // Leaves out points without a position and repeats of the last vertex written. A, A, none,
        // A, B becomes A, B with a count of 2, because a missing position does not reset `last`.
        if (!position || (last && *last == *position)) continue;
        kml::AppendVertex(coordinates, *position);
        last = position;
        ++count;
      }
      // A line needs two vertices. A shorter polyline is dropped and the road's other polylines
      // are still written.
      if (count >= 2 && FAILED(hr = AddLineString(multi.get(), coordinates, extend_to_ground_))) return hr;
    }
    // The geometry goes in after the Style, as KML's schema orders a Placemark.
    if (multi->children != nullptr) kml::Tree::Append(placemark.get(), std::move(multi));
    kml::Tree::Append(folder, std::move(placemark));
    return S_OK;
  });
}

HRESULT TKmlCADExportSession::WriteSurfaces(kml::Node layer_folder, const kml::ObjectList& surfaces) {
  return WalkObjects(layer_folder, surfaces, kml::strings::kSurfaces, [this](IPropertyObject* surface, kml::Node folder) {
    const uint32_t triangles = GetPropertyULong(surface, kPropTriangles);
    // S_FALSE leaves the surface out altogether and lets the walk go on, unlike a surface without
    // drawable triangles, which still gets a placemark.
    if (GetPropertyULong(surface, kPropSurfaceShown) == 0 || triangles == 0) return S_FALSE;
    kml::NodePtr placemark, poly_style = tree_->NewElement("PolyStyle"), multi = tree_->NewElement("MultiGeometry");
    HRESULT hr = NewDrawingPlacemark(surface, &placemark);
    if (FAILED(hr)) return hr;
    if (!poly_style || !multi) return E_OUTOFMEMORY;
    // KML's order: LineStyle before PolyStyle.
    kml::Node style = nullptr;
    // `style` points at the element already in the placemark, so the PolyStyle joins the same
    // Style. Without a width no width element is written.
    if (FAILED(hr = AddLineStyle(placemark.get(), LineColour(surface, kPropSurfaceColour), std::nullopt, &style)))
      return hr;
    if (FAILED(hr = AddTextElement(poly_style.get(), "fill", "0"))) return hr;
    kml::Tree::Append(style, std::move(poly_style));

    // Never past the corner array: at most a third of its length.
    uint32_t corners = 0;
    surface->get_ValueDims(kPropCorners, &corners);
    // With 10 triangles announced but 24 corners stored, min(10, 8) draws 8. `corners` starts at
    // 0, so nothing is drawn if the length is not filled in.
    const uint32_t drawable = std::min(triangles, corners / 3);
    for (uint32_t t = 0; t < drawable; ++t) {
      kml::Position corner[3];
      bool complete = true;
      for (uint32_t k = 0; k < 3 && complete; ++k) {
        // Triangle t owns entries 3t to 3t + 2, so t = 2 reads entries 6, 7 and 8. Each entry is
        // the index of a vertex, which indexed_reader_ then fetches from the surface.
        const uint32_t index = GetPropertyULong(surface, kPropCorners, static_cast<int32_t>(3 * t + k));
        const std::optional<kml::Position> position = ConvertedPosition(indexed_reader_(surface, index));
        if (position) corner[k] = *position;
        complete = position.has_value();
      }
      // One corner without a position drops the whole triangle; the following ones are still
      // drawn.
      if (!complete) continue;
      std::string coordinates;
      // Starts and ends at corner 2, so the four vertices make a closed line with three edges.
      for (const uint32_t k : {2u, 0u, 1u, 2u}) kml::AppendVertex(coordinates, corner[k]);
      if (FAILED(hr = AddLineString(multi.get(), coordinates, extend_to_ground_))) return hr;
    }
    if (multi->children != nullptr) kml::Tree::Append(placemark.get(), std::move(multi));
    kml::Tree::Append(folder, std::move(placemark));
    return S_OK;
  });
}

HRESULT TKmlCADExportSession::WriteContourLines(kml::Node layer_folder, const kml::ObjectList& contour_lines) {
  // Tested here as well, because WalkObjects would find the list empty only after the shared
  // elements below had been built.
  if (contour_lines.empty()) return S_FALSE;
  kml::NodePtr placemark = tree_->NewElement("Placemark");
  kml::NodePtr fill_style = tree_->NewElement("Style");
  kml::NodePtr poly_style = tree_->NewElement("PolyStyle");
  kml::NodePtr multi = tree_->NewElement("MultiGeometry");
  if (!placemark || !fill_style || !poly_style || !multi) return E_OUTOFMEMORY;
  HRESULT hr = AddVisibility(placemark.get());
  if (FAILED(hr) || FAILED(hr = AddTextElement(poly_style.get(), "fill", "0"))) return hr;
  kml::Tree::Append(fill_style.get(), std::move(poly_style));
  // This Style only turns the fill off. The line styles follow it in the same placemark as lines
  // with new looks turn up.
  kml::Tree::Append(placemark.get(), std::move(fill_style));
  std::vector<std::string> layer_ids;  // base ids this layer has written
  // One placemark holds every line; it closes the folder.
  const auto close_folder = [&](kml::Node folder) {
    // Moves out of `multi` and `placemark`, which the line writer below uses until the walk ends;
    // so it may run only once, as the last step. If the walk stops early, both stay with this
    // function and never reach the tree.
    if (multi->children != nullptr) kml::Tree::Append(placemark.get(), std::move(multi));
    kml::Tree::Append(folder, std::move(placemark));
  };
  return WalkObjects(
      layer_folder, contour_lines, kml::strings::kContourLines,
                   [&](IPropertyObject* line, kml::Node) {
                     const uint32_t m = GetPropertyULong(line, kPropVertexCount);
                     if (m == 0) return S_FALSE;
                     std::string coordinates;
                     // The vertices are read before the style is handled, so a line that is left
                     // out adds no style.
                     for (uint32_t i = 0; i < m; ++i) {
                       const std::optional<kml::Position> position = ConvertedPosition(indexed_reader_(line, i));
                       if (!position) return S_FALSE;  // an incomplete vertex leaves the line out
                       kml::AppendVertex(coordinates, *position);
                     }
                     ComPtr<IPropertyObject> style_object;
                     line->get_Object(kPropContourStyle, &style_object, 0);
                     const uint32_t colour = GetPropertyULong(style_object.Get(), kPropStyleColour) & kValueBits;
                     const uint32_t width = GetPropertyByte(style_object.Get(), kPropStyleWidth) & 0x3F;
                     std::string base = "contour_";
                     // Colour 255 with width 2 gives "contour_255_2", so lines of equal look share
                     // one id.
                     base.append(std::to_string(colour)).append("_").append(std::to_string(width));
                     HRESULT result = S_OK;
                     // Within a layer, only the first line of a given look writes its style.
                     if (std::find(layer_ids.begin(), layer_ids.end(), base) == layer_ids.end()) {
                       layer_ids.push_back(base);
                       // Ids are unique in the document: a style an earlier
                       // layer wrote gets the layer's position added.
                       std::string id = base;
                       // insert reports false when an earlier layer has used the id. In the layer
                       // at position 3 the style then becomes "contour_255_2_3". contour_ids_
                       // lasts across layers, whereas layer_ids starts empty in each.
                       if (!contour_ids_.insert(id).second) {
                         id.append("_").append(std::to_string(layer_position_));
                         contour_ids_.insert(id);
                       }
                       kml::Node style = nullptr;
                       if (FAILED(result = AddLineStyle(placemark.get(), colour, width, &style))) return result;
                       if (FAILED(result = SetElementAttribute(style, "id", id))) return result;
                     }
                     // Contour lines ignore extend_to_ground_, unlike roads and surfaces.
                     return AddLineString(multi.get(), coordinates, false);
                   },
      close_folder);
}
