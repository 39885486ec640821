// The "Lines" folder of a layer: each line's vertices, its arcs cut into
// short steps in the local north-east-up frame of the arc's start.
#include <cmath>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/cad/kml_cad_export_session.h"
#include "kml/export/kml_strings.h"
#include "platform/ui/winmisc.h"
#include "platform/geo/geo_calc.h"

namespace {
// These ids are read from the line object, those on the next line from its vertices, so 1 is a
// line's name but a vertex's kind.
constexpr int32_t kPropName = 1, kPropWidth = 8, kPropColour = 9, kPropVertices = 30, kPropOwnColour = 99;
constexpr int32_t kPropKind = 1, kPropAlpha = 13, kPropLength = 20, kPropSide = 23, kPropRadius = 24, kPropPoint = 55;
constexpr uint32_t kMaxArcSteps = 10000;
constexpr double kPi = 3.14159265358979323846;

bool IsArcKind(uint8_t kind) { return kind == 2 || kind == 4; }
}  // namespace

uint32_t TKmlCADExportSession::GetArcStepCount(IPropertyObject* vertex) {
  if (!IsArcKind(GetPropertyByte(vertex, kPropKind))) return 1;
  const double length = GetPropertyDouble(vertex, kPropLength);
  const double radius = GetPropertyDouble(vertex, kPropRadius);
  // An arc that cannot be drawn is drawn straight.
  if (!std::isfinite(length) || length < 0 || !std::isfinite(radius) || radius <= 0) return 1;
  if (length < 100) return 10;
  const double steps = std::floor(length / 10);
  // Compared as a double before the cast, so a huge length cannot overflow the uint32_t. A length
  // of 257 gives 25 steps, one of 100,000 or more gives 10,000.
  return steps >= kMaxArcSteps ? kMaxArcSteps : static_cast<uint32_t>(steps);
}

// Writes `out` only on S_OK. S_FALSE means the vertex has no usable position and can be skipped,
// while an index past the end is an error.
HRESULT TKmlCADExportSession::GetVertexPosition(const kml::ObjectList& vertices, size_t index,
                                                kml::Position* out) const {
  if (index >= vertices.size()) return E_INVALIDARG;
  ComPtr<IPropertyObject> point;
  vertices[index]->get_Object(kPropPoint, &point, 0);
  const std::optional<kml::Position> position = ObjectPosition(point.Get());
  if (!position) return S_FALSE;
  *out = *position;
  return S_OK;
}

// The ends are settled first, so an arc starts and finishes exactly on its stored vertices. A
// straight segment has m = 1, so j is 0 or 1 and it never reaches the division by the radius.
HRESULT TKmlCADExportSession::GetArcPoint(size_t k, uint32_t j, uint32_t m, const kml::ObjectList& vertices,
                                          kml::Position* out) const {
  if (k == 0) return GetVertexPosition(vertices, 0, out);
  if (j == 0) return GetVertexPosition(vertices, k - 1, out);
  if (j >= m) return GetVertexPosition(vertices, k, out);
  if (k >= vertices.size()) return E_INVALIDARG;
  IPropertyObject* vertex = vertices[k].Get();
  const double length = GetPropertyDouble(vertex, kPropLength);
  const double radius = GetPropertyDouble(vertex, kPropRadius);
  const double alpha = GetPropertyDouble(vertex, kPropAlpha);
  const uint32_t side = GetPropertyULong(vertex, kPropSide);
  kml::Position start, end;
  if (GetVertexPosition(vertices, k - 1, &start) != S_OK || GetVertexPosition(vertices, k, &end) != S_OK) return S_FALSE;

  // theta is the angle turned so far, s the distance along the tangent at the start and o the
  // distance off it. Length 100, radius 50, m 10 and j 5 give theta 1, s about 42.07 and o about
  // 22.98.
  const double theta = j * length / m / radius;
  const double s = radius * std::sin(theta);
  double o = 2 * radius * std::sin(theta / 2) * std::sin(theta / 2);
  // With alpha 0 the tangent points north and a positive o lies east, so side 0 bends to the left.
  // A growing alpha turns both anticlockwise: at pi/2 the tangent points west.
  if (side == 0) o = -o;
  // (p, q) = (o, s) x [[cos a, sin a], [-sin a, cos a]]: east and north.
  const double p = o * std::cos(alpha) - s * std::sin(alpha);
  const double q = o * std::sin(alpha) + s * std::cos(alpha);
  const double dh = j * (end.height - start.height) / m;

  const double lat = start.latitude * kPi / 180, lon = start.longitude * kPi / 180;
  const matr3_3 M = DneuDxyz(lat, lon);
  const Ellipsoid wgs84;
  // The conversion works in place: latitude and longitude in radians and the height go in, XYZ
  // comes out. XYZ_to_BLH below undoes it the same way.
  double x = lat, y = lon, z = start.height;
  wgs84.BLH_to_XYZ(x, y, z);
  // The rows of M are taken as the local axes north, east, up, so q comes before p, and the loop
  // multiplies by the transpose of M.
  const double local[3] = {q, p, dh};
  double moved[3] = {x, y, z};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) moved[col] += M(row, col) * local[row];
  wgs84.XYZ_to_BLH(moved[0], moved[1], moved[2]);
  const kml::Position step{moved[1] * 180 / kPi, moved[0] * 180 / kPi, moved[2]};
  if (!std::isfinite(step.longitude) || !std::isfinite(step.latitude) || !std::isfinite(step.height)) return S_FALSE;
  *out = step;
  return S_OK;
}

// A stop or a failure returns before the folder joins the layer, so the lines built so far go with
// it. If every line is skipped, the folder still joins without placemarks.
HRESULT TKmlCADExportSession::WriteLines(kml::Node layer_folder, const kml::ObjectList& lines) {
  if (lines.empty()) return S_FALSE;
  kml::NodePtr folder;
  HRESULT hr = NewObjectFolder(kml::strings::kLines, &folder);
  if (FAILED(hr)) return hr;
  size_t n = 0;
  for (const auto& held : lines) {
    ++n;
    IPropertyObject* line = held.Get();
    if ((hr = NextObject(line)) != S_OK) {
      if (FAILED(hr)) return hr;
      if (hr == kWalkStopped) return S_FALSE;
      continue;
    }
    const kml::ObjectList vertices = kml::MembersOf(line, kPropVertices, nullptr);
    if (vertices.size() <= 1) continue;
    std::string coordinates;
    std::optional<kml::Position> last;
    for (size_t k = 0; k < vertices.size(); ++k) {
      kml::Position position;
      hr = GetVertexPosition(vertices, k, &position);
      if (FAILED(hr)) return hr;
      // A vertex without a position loses its own segment. The next segment then yields only its
      // end vertex, so the line runs straight across the gap.
      if (hr != S_OK) continue;
      const uint32_t m = GetArcStepCount(vertices[k].Get());
      // Step 0 repeats the previous vertex, and for k = 0 every step is vertex 0; the comparison
      // with `last` drops these repeats.
      for (uint32_t j = 0; j <= m; ++j) {
        kml::Position step;
        hr = GetArcPoint(k, j, m, vertices, &step);
        if (FAILED(hr)) return hr;
        if (hr != S_OK || (last && *last == step)) continue;
        kml::AppendVertex(coordinates, step);
        last = step;
      }
    }
    if (last) {
      kml::NodePtr placemark = tree_->NewElement("Placemark");
      if (!placemark) return E_OUTOFMEMORY;
      if (FAILED(hr = AddName(placemark.get(), GetPropertyString(line, kPropName)))) return hr;
      if (FAILED(hr = AddVisibility(placemark.get()))) return hr;
      uint32_t colour = GetPropertyULong(line, kPropColour) & 0x3FFFFFFF;
      if (GetPropertyByte(line, kPropOwnColour) == 0) colour = KVHighlightColor(colour, 0.8);
      // Only the low six bits count as the width, so it lies between 0 and 63.
      if (FAILED(hr = AddLineStyle(placemark.get(), colour, GetPropertyByte(line, kPropWidth) & 0x3Fu))) return hr;
      if (FAILED(hr = AddLineString(placemark.get(), coordinates, extend_to_ground_))) return hr;
      kml::Tree::Append(folder.get(), std::move(placemark));
    }
    ReportProgress(static_cast<uint16_t>(n * 100 / lines.size()));
  }
  kml::Tree::Append(layer_folder, std::move(folder));
  return S_OK;
}
