// The CAD-view KML writer: one folder per layer with sub-folders of its
// points, lines, roads, surfaces and contour lines. Sets read from the job
// are copies made for the run, so taking points into a layer never touches
// the job.
#pragma once

#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kml/export/kml_export_session.h"

namespace kml {
using ObjectList = std::vector<ComPtr<IPropertyObject>>;
// A road as the road library gives it: polylines of coordinate points.
using RoadPolylines = std::vector<std::vector<GeoCoordPoint>>;
using RoadConverter = std::function<HRESULT(IPropertyObject* road, double step, RoadPolylines& out)>;
// Point `index` of an object holding several (a surface, a contour line).
using IndexedPointReader = std::function<GeoCoordPoint(IPropertyObject* holder, uint32_t index)>;
}  // namespace kml

namespace kml::keys {
inline constexpr char kShowPointName[] = "Export KML\\CAD\\Show point name";
inline constexpr char kShowPointCode[] = "Export KML\\CAD\\Show point code";
inline constexpr char kShowPointHeight[] = "Export KML\\CAD\\Show point height";
}  // namespace kml::keys

class TKmlCADExportSession : public TKmlExportSession {
 public:
  TKmlCADExportSession();

  HRESULT ReadCadOptions();
  HRESULT WriteLayers(kml::Node document);
  HRESULT AddVisibility(kml::Node node);
  HRESULT WritePoints(kml::Node layer_folder, const kml::ObjectList& points);
  HRESULT WriteLines(kml::Node layer_folder, const kml::ObjectList& lines);
  HRESULT WriteRoads(kml::Node layer_folder, const kml::ObjectList& roads);
  HRESULT WriteSurfaces(kml::Node layer_folder, const kml::ObjectList& surfaces);
  HRESULT WriteContourLines(kml::Node layer_folder, const kml::ObjectList& contour_lines);
  std::string GetDocumentName() const;
  // 10 steps for an arc shorter than 100, one per 10 of length beyond, at
  // most 10,000; a straight segment (or an arc that cannot be drawn) 1.
  static uint32_t GetArcStepCount(IPropertyObject* vertex);
  // The position after step j of m along the segment ending at vertex k.
  HRESULT GetArcPoint(size_t k, uint32_t j, uint32_t m, const kml::ObjectList& vertices, kml::Position* out) const;
  HRESULT GetVertexPosition(const kml::ObjectList& vertices, size_t index, kml::Position* out) const;
  // The path of the icon file that shows the point's look.
  HRESULT GetPointIcon(IPropertyObject* point, std::string* path);
  HRESULT FindCachedIcon(IPropertyObject* point, std::string* path) const;
  // Points whose code belongs to the layer join its points once, unless an
  // earlier layer took them; linear in the points left.
  HRESULT AddPointsByCode(IPropertyObject* layer, kml::ObjectList& layer_points);

  void SetShowFlags(bool name, bool code, bool height) {
    show_point_name_ = name, show_point_code_ = code, show_point_height_ = height;
  }
  void SetCurrentLayerShown(bool shown) { current_layer_shown_ = shown; }
  // Where roads and multi-point holders are read; tests give their own.
  void SetRoadConverter(kml::RoadConverter converter) { road_converter_ = std::move(converter); }
  void SetIndexedPointReader(kml::IndexedPointReader reader) { indexed_reader_ = std::move(reader); }
  int32_t IconCount() const { return icon_counter_; }
  // The "all points" list as the run starts it: a copy of the job's points.
  void StartAllPoints();
  // Of the points no layer took (after the layers are written), those the
  // file would have held: let through, not marked "not exported", placed.
  size_t CountPointsWithoutLayer();

 protected:
  HRESULT WriteContent() override;

 private:
  // What makes two points look alike on their icon.
  struct IconLook {
    uint32_t symbol = 0;
    uint32_t colour = 0;
    std::vector<std::pair<int32_t, uint32_t>> entries;  // image index, colour
    friend bool operator==(const IconLook&, const IconLook&) = default;
  };
  struct CachedIcon {
    IPropertyObject* point;
    IconLook look;
    std::string path;
  };
  static IconLook LookOf(IPropertyObject* point);
  // Whether an object walk writes `object`: S_OK write it, S_FALSE skip it,
  // kWalkStopped when a stop was requested, or the object filter's failure.
  static constexpr HRESULT kWalkStopped = 2;
  HRESULT NextObject(IPropertyObject* object);
  // A layer's sub-folder named by the module string, hidden with its layer.
  HRESULT NewObjectFolder(uint32_t name_id, kml::NodePtr* folder);
  // Style > LineStyle > color (and width, when one is given).
  HRESULT AddLineStyle(kml::Node parent, uint32_t colour, std::optional<uint32_t> width, kml::Node* style = nullptr);
  // A LineString (altitude mode, then coordinates) appended to the parent.
  HRESULT AddLineString(kml::Node parent, const std::string& coordinates, bool extrude);
  // Walks one kind of a layer's objects into a sub-folder: `write` (object,
  // folder) answers S_OK for an object written (progress is reported),
  // S_FALSE for one left out; `finish` completes the folder before it
  // joins the layer.
  template <class WriteOne>
  HRESULT WalkObjects(kml::Node layer_folder, const kml::ObjectList& objects, uint32_t name_id, WriteOne write,
                      const std::function<void(kml::Node folder)>& finish = {});
  // A road's or surface's placemark: name, visibility, description.
  HRESULT NewDrawingPlacemark(IPropertyObject* object, kml::NodePtr* placemark);
  std::optional<kml::Position> ConvertedPosition(const GeoCoordPoint& point) const;
  HRESULT WriteLayer(kml::Node document, IPropertyObject* layer, size_t index, size_t count);
  // The layers of the codes of the point at `index` of the "all points"
  // list, read once per run.
  std::pair<const IPropertyObject* const*, size_t> CodeLayersOf(size_t index);

  bool current_layer_shown_ = true;
  bool show_point_name_ = true;
  bool show_point_code_ = true;
  bool show_point_height_ = true;
  int32_t icon_counter_ = 0;
  std::vector<CachedIcon> icon_cache_;
  size_t layer_position_ = 1;
  std::set<std::string> contour_ids_;  // every contour style id the document holds
  kml::ObjectList all_points_;  // the points no layer has taken yet, in job order
  // Beside each of those points: where its code layers lie in
  // code_layers_ (count kUnread until read).
  struct CodeLayerSpan {
    uint32_t first = 0;
    uint32_t count = kUnread;
  };
  static constexpr uint32_t kUnread = 0xFFFFFFFFu;
  std::vector<CodeLayerSpan> code_layer_spans_;
  std::vector<IPropertyObject*> code_layers_;
  kml::RoadConverter road_converter_;
  kml::IndexedPointReader indexed_reader_;
};
