// The map-view KML writer: the points, the kinematic tracks with their
// time-stamped track points, the tape-measure reference lines, the level
// runs and the vectors of a job, each in a folder of its own, with the
// points' and rays' own pictures as PNG icons beside the file. The export
// filter "Google KML with MAP data" and the Earth map view run it. The job
// is only read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kml/export/kml_export_session.h"
#include "kml/map/vector_groups.h"

namespace kml::keys {
// The map view's show keys: the first under MAP, the other five under CAD,
// as the map view's settings write them.
inline constexpr char kShowStaticPointName[] = "Export KML\\MAP\\Show static point name";
inline constexpr char kShowStaticPointCode[] = "Export KML\\CAD\\Show static point code";
inline constexpr char kShowStaticPointHeight[] = "Export KML\\CAD\\Show static point height";
inline constexpr char kShowKinematicPointName[] = "Export KML\\CAD\\Show kinematic point name";
inline constexpr char kShowKinematicPointCode[] = "Export KML\\CAD\\Show kinematic point code";
inline constexpr char kShowKinematicPointHeight[] = "Export KML\\CAD\\Show kinematic point height";
}  // namespace kml::keys

namespace kml {
using ObjectList = std::vector<ComPtr<IPropertyObject>>;
// A new map-view session object (no reference held), as the filter base and
// the Earth map view make it.
HRESULT MakeMapExportSession(IUnknown** out);
}  // namespace kml

class TKmlMapExportSession : public TKmlExportSession {
 public:
  struct TShowFlags {
    bool static_name = true;
    bool static_code = true;
    bool static_height = true;
    bool kinematic_name = true;
    bool kinematic_code = true;
    bool kinematic_height = true;
  };

  TKmlMapExportSession() = default;

  HRESULT ReadMapOptions();
  const TShowFlags& ShowFlags() const { return show_; }
  // Writes the five folders in their order; S_FALSE when a stop came
  // between two of them.
  HRESULT WriteFolders(kml::Node document);
  // Each folder writer: S_FALSE and nothing written for an empty set.
  HRESULT WritePoints(kml::Node parent, const kml::ObjectList& points);
  HRESULT WriteTracks(kml::Node parent, const kml::ObjectList& observations);
  HRESULT WriteTapeMeasRefLines(kml::Node parent, const kml::ObjectList& lines);
  HRESULT WriteDLStations(kml::Node parent, const kml::ObjectList& runs);
  HRESULT WriteVectors(kml::Node parent, const kml::ObjectList& gps_observations,
                       const kml::ObjectList& ts_observations);
  std::string GetDocumentName() const;
  HRESULT WriteTrackSegment(kml::Node parent, IPropertyObject* observation, const std::string& coordinates,
                            uint32_t colour);
  // S_FALSE (nothing written) when the ray has no valid time.
  HRESULT WriteTrackPoint(kml::Node parent, IPropertyObject* ray, const std::string& coordinates);
  uint32_t GetVectorColor(IPropertyObject* observation) const;
  HRESULT GetObservationDescription(IPropertyObject* observation, std::string* description);
  // The PNG file of the object's picture in the point class's (the ray
  // class's) image list, written once per image index and run.
  HRESULT GetPointIcon(IPropertyObject* object, std::string* path);
  HRESULT GetRayIcon(IPropertyObject* object, std::string* path);

 protected:
  HRESULT WriteContent() override;

 private:
  HRESULT WritePointPlacemark(kml::Node folder, IPropertyObject* point, const kml::Position& position);
  // S_FALSE for an observation that gives no track.
  HRESULT WriteTrack(kml::Node tracks, IPropertyObject* observation);
  HRESULT WriteLineFolder(kml::Node parent, const kml::ObjectList& objects, bool level_runs);
  // S_FALSE for an object that gives no line.
  HRESULT WriteLinePlacemark(kml::Node folder, IPropertyObject* object, bool level_run);
  HRESULT WriteVectorPlacemark(kml::Node folder, const kml_map::TVectorGroup& group);
  HRESULT IconOf(IPropertyObject* object, bool ray, std::string* path);
  // A time value of property `id` as text, through the property class of the
  // object's class; `fallback` where the class has none.
  HRESULT TimeText(IPropertyObject* object, int32_t id, const yq_com::bin_value& value, const std::string& fallback,
                   std::string* text) const;
  // Objects whose 99 is false are drawn lighter.
  static uint32_t DimmedColour(IPropertyObject* object, uint32_t colour);

  TShowFlags show_;
  std::map<int32_t, std::string> point_icons_;
  std::map<int32_t, std::string> ray_icons_;
};
