// Drawing classes, and the classes other code names only by id (their
// objects carry no property anyone reads).
#include "platform/host/objects/host_behaviours.h"
#include "platform/host/objects/host_classes.h"

namespace {
using T = HostValueType;
constexpr HostLookup kByOwner = HostLookup::kOwnerMembers;
const CLSID* const kLayer = &CLSID_HostLayer;
// WGS84 latitude, longitude (degrees) and height, three elements a vertex.
HostPropRow Vertices() { return Val(2, "Vertices", T::kF64).Elements(0); }
}  // namespace

void AppendDrawingRows(std::vector<HostClassRow>& rows) {
  rows.push_back({"Line", "HostLine", CLSID_HostLine, {},
                  {Val(1, "Name", T::kText), Val(8, "Width", T::kU8), Val(9, "Colour", T::kU32),
                   Members(30, "Vertices", 30, &CLSID_HostLineVertex), Owner(),
                   Named(64, "Layer", kByOwner, kLayer), Val(99, "Own colour", T::kBool)}});
  // 55 links the vertex's point; the point's own 55 is a sigma, so no set
  // gathers it. A vertex belongs to its line, which holds it.
  rows.push_back({"LineVertex", "HostLineVertex", CLSID_HostLineVertex, {},
                  {Val(1, "Segment kind", T::kU8), Val(13, "Alpha", T::kF64), Val(20, "L", T::kF64),
                   Val(23, "Side", T::kU32), Val(24, "R", T::kF64), HeldBy(30, "Line"),
                   Link(55, "Point", &CLSID_HostPoint)}});
  rows.push_back({"Road", "HostRoad", CLSID_HostRoad, {},
                  {Val(1, "Name", T::kText), Val(14, "Step", T::kF64), Val(16, "Comment", T::kText),
                   Val(34, "Width", T::kU8), Val(35, "Colour", T::kU32), Owner(),
                   Named(64, "Layer", kByOwner, kLayer), Val(99, "Own colour", T::kBool)}});
  // 55 links the point the element runs through, as a line vertex's does
  // (the road library reads it).
  rows.push_back({"RoadElement", "HostRoadElement", CLSID_HostRoadElement, {},
                  {Val(1, "Kind", T::kU32), Owner(), Link(55, "Point", &CLSID_HostPoint)}});
  rows.push_back({"Surface", "HostSurface", CLSID_HostSurface, {},
                  {Val(1, "Name", T::kText), Val(11, "Triangles", T::kU32), Val(12, "Shown", T::kU32),
                   Val(16, "Comment", T::kText), Val(20, "Corners", T::kU32).Elements(0),
                   Val(33, "Colour", T::kU32), Owner(), Named(64, "Layer", kByOwner, kLayer),
                   Val(99, "Own colour", T::kBool), Vertices()},
                  kTraitVertexList});
  rows.push_back({"ContourHolder", "HostContourHolder", CLSID_HostContourHolder, {},
                  {Val(8, "Width", T::kU8), Val(9, "Colour", T::kU32),
                   Members(17, "Contour lines", 17, &CLSID_HostContourLine), Owner(),
                   Named(64, "Layer", kByOwner, kLayer)}});
  rows.push_back({"ContourLine", "HostContourLine", CLSID_HostContourLine, {},
                  {Val(11, "Vertex count", T::kU32), Link(17, "Holder", &CLSID_HostContourHolder), Vertices()},
                  kTraitVertexList});
  // A string: points in the order they were strung, as older CAD data kept
  // its lines. Reading a job file turns every string into a line.
  rows.push_back({"PointString", "HostPointString", CLSID_HostPointString, {},
                  {Val(1, "Name", T::kText), Val(8, "Width", T::kU8), Val(9, "Colour", T::kU32),
                   HeldSet(30, "Points", &CLSID_HostPoint), Owner(), Named(64, "Layer", kByOwner, kLayer)}});

  const std::pair<const char*, CLSID> id_only[] = {
      {"ScanSession", CLSID_HostScanSession},     {"Stereopair", CLSID_HostStereopair},
      {"Inverse", CLSID_HostInverse},             {"InversePointToLine", CLSID_HostInversePointToLine},
      {"Intersection", CLSID_HostIntersection},   {"PointInDirection", CLSID_HostPointInDirection},
      {"CompareSurfaces", CLSID_HostCompareSurfaces}, {"RoadHal", CLSID_HostRoadHal},
      {"RoadVal", CLSID_HostRoadVal},             {"RoadCrossSection", CLSID_HostRoadCrossSection},
      {"RoadTemplate", CLSID_HostRoadTemplate},
  };
  for (const auto& [name, clsid] : id_only) rows.push_back({name, name, clsid, {}, {Owner()}});
}
