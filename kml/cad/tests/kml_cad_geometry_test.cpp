// Positions, arcs, surfaces, contour lines, roads and icons of the CAD-view
// writer, judged by GeographicLib's tools, the KML 2.1 schema, GDAL and
// pngcheck.
#include <gtest/gtest.h>

#include <cmath>

#include "kml/cad/tests/kml_cad_test_support.h"

namespace {

using namespace kmltest;

// Angles go into GeoCoordPoint in radians, while the session's positions are compared in degrees,
// so inputs written in degrees are multiplied by this.
constexpr double kDegree = std::numbers::pi / 180.0;

// Reading stops at the first token that is not a number, so an error message from a tool gives a
// short or empty vector. Callers assert the size before they index the result.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// Prints plain decimals without an exponent, so the same text serves as tool input and as a
// command-line argument. Twelve decimals of a degree lie far below the 1e-9 tolerances used here.
std::string Fixed(double v, int decimals = 12) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// A missing tool fails the test instead of skipping it. ASSERT_EQ needs a void function and leaves
// just this helper, so the calling test runs on to its next statement.
void NeedTool(const char* tool, const char* package) {
  int status = 0;
  RunCommand(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
  ASSERT_EQ(status, 0) << tool << " (Debian " << package << ") judges this test";
}

// Reference 64 puts an object in a layer and 50 ties it to the job. A alone starts in the layer; B
// and C have positions to convert but are not members until a test joins them.
const char kOneLayer[] = R"(<objects>
  <obj class="Job" h="1"><p id="1">geometry.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">L</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">A</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">B</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">C</p><ref id="50" h="1"/></obj>
</objects>
)";

// The derived fixtures replace SetUp and load a job of their own, so kOneLayer is present just in
// tests that use this fixture directly. Handles such as 10 in Obj(10) are the h attributes of the
// loaded text.
struct GeometryTest : CadExportTest {
  void SetUp() override { Load(kOneLayer); }
  // Takes a session as far as PrepareForWriting, so a test can ask it for single positions without
  // running a whole export. EXPECT is used because ASSERT cannot stand in a function that returns
  // a value.
  ComPtr<CComObject<WatchedCadSession>> Prepared(const std::string& name) {
    auto session = NewSession(folder.File(name));
    EXPECT_EQ(session->PrepareForWriting(Obj(1), folder.File(name)), S_OK);
    return session;
  }
  // Finds the system by its key among the class's collection of grid systems. Failures are
  // recorded with EXPECT, since the function returns a value, and the caller asserts the interface
  // it gets from the result.
  ComPtr<IPropertyObject> GridSystem(const char* name) {
    ComPtr<IPropertyObjectSet> grids;
    ComPtr<IPropertyObject> grid;
    EXPECT_EQ(KVCoGetClassCollection(CLSID_GridCoordSystem, nullptr, &grids), S_OK);
    EXPECT_EQ(grids->find_by_key(Text(name), &grid), S_OK);
    return grid;
  }
};

// Geodetic, Earth-centred and UTM positions all reach the same WGS84
// latitude, longitude and height as GeographicLib converts them.
TEST_F(GeometryTest, PositionsHeldInAnyFormAgreeWithGeographicLib) {
  NeedTool("GeoConvert", "geographiclib-tools");
  NeedTool("CartConvert", "geographiclib-tools");
  auto session = Prepared("p.kml");
  ComPtr<IGeoCoordSystem> wgs84 = TPropertyObjectInterface<IGeoCoordSystem>(FindDatumSystemByName("WGS84"));
  ComPtr<IGeoCoordSystem> utm = TPropertyObjectInterface<IGeoCoordSystem>(GridSystem("UTM 54N").Get());
  ASSERT_TRUE(wgs84 && utm);
  auto write = [&](uint32_t h, const GeoCoordPoint& p) {
    ASSERT_EQ(TPropertyObjectInterface<IGeoCoordPoint>(Obj(h))->WriteCoordPoint(p), S_OK);
  };
  // A: geodetic. B: Earth-centred. C: UTM 54N grid.
  write(10, GeoCoordPoint(wgs84.Get(), 35.1608750388 * kDegree, 139.61383725278 * kDegree, 70.1535, geo::kGeodeticComplete));
  // Metres from the Earth's centre. Negative X with positive Y puts the longitude between 90 and
  // 180 degrees, near 139.67, so a conversion that loses the quadrant would not pass.
  const double X = -3975386.123, Y = 3375000.456, Z = 3650000.789;
  write(11, GeoCoordPoint(wgs84.Get(), X, Y, Z, geo::kCartesianComplete));
  // The point takes northing before easting, the reverse of the order GeoConvert reads below.
  // Swapping them in one place would compare two different positions.
  const double northing = 3891763.2725, easting = 373754.2364;
  write(12, GeoCoordPoint(utm.Get(), northing, easting, 75.5, geo::kFormGrid | geo::kPresentMask));

  const auto a = session->ObjectPosition(Obj(10));
  const auto b = session->ObjectPosition(Obj(11));
  const auto c = session->ObjectPosition(Obj(12));
  // The results are dereferenced from here on, so a position that could not be worked out must end
  // the test now.
  ASSERT_TRUE(a && b && c);
  // A went in as latitude and longitude, so its own input is the expected value and no tool is
  // needed. A difference of 1e-9 degrees is about 0.1 mm on the ground.
  EXPECT_NEAR(a->latitude, 35.1608750388, 1e-9);
  EXPECT_NEAR(a->longitude, 139.61383725278, 1e-9);
  EXPECT_NEAR(a->height, 70.1535, 1e-6);
  // With -r CartConvert goes from Earth-centred X, Y, Z back to latitude, longitude and height,
  // which fixes the meaning of cart[0] to cart[2].
  const auto cart = Numbers(RunCommand("echo '" + Fixed(X, 6) + " " + Fixed(Y, 6) + " " + Fixed(Z, 6) + "' | CartConvert -r -p 12"));
  ASSERT_EQ(cart.size(), 3u);
  EXPECT_NEAR(b->latitude, cart[0], 1e-9);
  EXPECT_NEAR(b->longitude, cart[1], 1e-9);
  EXPECT_NEAR(b->height, cart[2], 1e-6);
  // The zone and hemisphere come first, then easting and northing. GeoConvert returns latitude and
  // longitude without a height, hence two numbers; the height given with the grid point is
  // expected back unchanged.
  const auto grid = Numbers(RunCommand("echo '54n " + Fixed(easting, 4) + " " + Fixed(northing, 4) + "' | GeoConvert -p 12"));
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_NEAR(c->latitude, grid[0], 1e-9);
  EXPECT_NEAR(c->longitude, grid[1], 1e-9);
  EXPECT_NEAR(c->height, 75.5, 1e-6);

  // The file holds those values rounded to six decimals.
  const std::string path = folder.File("positions.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  // The expected text is built from the position already checked above, so this judges the
  // rounding and the writing. A is the point to look for because it is in the layer.
  EXPECT_NE(ReadFile(path).find("<coordinates>" + kml::FormatPosition(*a) + "</coordinates>"), std::string::npos);
}

// Kinds 2 and 4 get between 10 and 10000 steps. At radius 100, lengths 50 and 99.9 are raised to
// 10, 250 gives 25 and 1e12 is held at 10000. The other kinds listed, and a length or radius that
// is negative or not finite, or a zero radius, give one step, a straight line.
TEST(ArcSteps, CountFollowsTheArcLengthWithinItsLimits) {
  RegisterHostObjectModel();
  ComPtr<IUnknown> env;
  KVCoCreateEnvironment(true, &env);
  // Declared after env so that it is destroyed first, while the environment it was loaded with is
  // still held.
  THostFixture f;
  ASSERT_EQ(f.Load(R"(<objects><obj class="LineVertex" h="1"/></objects>)", env.Get()), S_OK);
  // A borrowed pointer: the fixture owns the object, so it must not be used after f is gone.
  IPropertyObject* vertex = f.Object(1);
  const struct {
    uint8_t kind;
    double length, radius;
    uint32_t steps;
  } cases[] = {
      {2, 50, 100, 10},   {4, 99.9, 100, 10}, {2, 100, 100, 10}, {2, 250, 100, 25},
      {2, 1e12, 100, 10000}, {1, 250, 100, 1}, {3, 250, 100, 1},  {0, 250, 100, 1},
      {2, 250, 0, 1},     {2, 250, -5, 1},    {2, -1, 100, 1},   {2, std::nan(""), 100, 1},
      {2, 250, std::numeric_limits<double>::infinity(), 1},
  };
  // One vertex serves all cases, so kind (1), length (20) and radius (24) are each set again in
  // every round and nothing carries over from the case before.
  for (const auto& c : cases) {
    vertex->set_Value(1, TStoredBinValue::Of(kBinUnsigned, c.kind), 0, 0, nullptr);
    vertex->set_Value(20, TStoredBinValue::Of(kBinFloat, c.length), 0, 0, nullptr);
    vertex->set_Value(24, TStoredBinValue::Of(kBinFloat, c.radius), 0, 0, nullptr);
    EXPECT_EQ(TKmlCADExportSession::GetArcStepCount(vertex), c.steps)
        << "kind " << int(c.kind) << " L " << c.length << " R " << c.radius;
  }
}

// The line finds its vertices through reference 30, and each vertex finds its point through 55.
// The first two are straight; the third, at C, describes the arc that leads from B to it, with
// angle 0.5 (13), length 50 (20), side (23) and radius 100 (24).
struct LineTest : GeometryTest {
  void SetUp() override {
    Load(std::string(R"(<objects>
  <obj class="Job" h="1"><p id="1">lines.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">L</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">A</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">B</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">C</p><ref id="50" h="1"/></obj>
  <obj class="Line" h="20"><p id="1">Kerb</p><p id="8">67</p><p id="9">1073742079</p><p id="99">1</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="LineVertex" h="21"><p id="1">0</p><ref id="30" h="20"/><ref id="55" h="10"/></obj>
  <obj class="LineVertex" h="22"><p id="1">0</p><ref id="30" h="20"/><ref id="55" h="11"/></obj>
  <obj class="LineVertex" h="23"><p id="1">2</p><p id="13">0.5</p><p id="20">50</p><p id="23">1</p><p id="24">100</p><ref id="30" h="20"/><ref id="55" h="12"/></obj>
</objects>)"));
    Place(10, -33.8, 151.2, 10);
    Place(11, -33.8, 151.201, 10);
    // C lies 4 m above B, which gives the arc a rise to spread over its steps.
    Place(12, -33.7996, 151.2014, 14);
  }
};

// The arc's steps, seen in the start point's local frame, lie on the circle
// of radius R whose side the vertex gives; heights rise evenly.
TEST_F(LineTest, ArcStepsLieOnTheCircleOnTheSideTheVertexGives) {
  NeedTool("CartConvert", "geographiclib-tools");
  for (uint32_t side : {1u, 0u}) {
    SCOPED_TRACE(side);
    // The side is changed before the session is prepared, so each round works from the vertex as
    // it then stands.
    ASSERT_EQ(Obj(23)->set_Value(23, TStoredBinValue::Of(kBinUnsigned, side), 0, 0, nullptr), S_OK);
    auto session = Prepared("arc.kml");
    const kml::ObjectList vertices = kml::MembersOf(Obj(20), 30, nullptr);
    ASSERT_EQ(vertices.size(), 3u);
    kml::Position start;
    // Index 1 is B, where the arc starts. The arc's own data sit on the vertex at its end, so
    // GetArcPoint below is asked for index 2.
    ASSERT_EQ(session->GetVertexPosition(vertices, 1, &start), S_OK);
    std::string input;
    std::vector<kml::Position> steps;
    // Steps 1 to 9 of 10 are the points strictly between the ends; 0 would be B and 10 the arc's
    // end.
    for (uint32_t j = 1; j < 10; ++j) {
      kml::Position step;
      ASSERT_EQ(session->GetArcPoint(2, j, 10, vertices, &step), S_OK);
      steps.push_back(step);
      input += Fixed(step.latitude) + " " + Fixed(step.longitude) + " " + Fixed(step.height, 9) + "\n";
    }
    // With -l CartConvert gives east, north and up in metres from the given origin, here the arc's
    // start. Nine points of three numbers make the 27 asserted next.
    const auto local = Numbers(RunCommand("echo '" + input + "' | CartConvert -p 9 -l " + Fixed(start.latitude) + " " +
                                          Fixed(start.longitude) + " " + Fixed(start.height, 9)));
    ASSERT_EQ(local.size(), 27u);
    const double alpha = 0.5, R = 100, sign = side == 0 ? -1 : 1;
    // For side 1 the centre lies 47.94 m north and 87.76 m east of the start; for side 0 both
    // signs flip and it lies opposite. Either way it is R away, so the start itself is on the
    // circle.
    const double centre_north = sign * R * std::sin(alpha), centre_east = sign * R * std::cos(alpha);
    for (size_t j = 0; j < 9; ++j) {
      const double east = local[3 * j], north = local[3 * j + 1], up = local[3 * j + 2];
      EXPECT_NEAR(std::hypot(north - centre_north, east - centre_east), R, 1e-6) << "step " << j + 1;
      // The rise is even in the start's tangent frame, not in ellipsoidal height. Some 45 m out
      // the two differ by about 0.16 mm, far more than the tolerance of 1e-6 m.
      EXPECT_NEAR(up, (j + 1) * 4.0 / 10, 1e-6) << "heights rise to C's 14 m";
      // The arc's length up to the step is j/m of L.
      const double chord = std::hypot(north, east);
      // An arc of length s has the chord 2R sin(s / 2R). Step 1 has s = 5 and a chord of 4.9995 m,
      // step 9 has s = 45 and 44.6213 m. Together with the circle check this fixes the spacing of
      // the steps too.
      EXPECT_NEAR(chord, 2 * R * std::sin((j + 1) * 5.0 / R / 2), 1e-6);
    }
  }
}

TEST_F(LineTest, ALineRunsThroughItsVerticesAndItsArcSteps) {
  const std::string path = folder.File("lines.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string text = ReadFile(path);
  // A, B, nine steps, C: the step at B is B itself and appears once.
  const size_t begin = text.find("<coordinates>"), end = text.find("</coordinates>");
  // substr throws when it starts at npos, so a file without coordinates has to end the test here.
  ASSERT_NE(begin, std::string::npos);
  const std::string coordinates = text.substr(begin, end - begin);
  size_t lines = 0;
  // Each position ends in a carriage return written as a character reference, so counting the
  // references counts the positions. An XML parser would turn a bare carriage return into a line
  // feed.
  for (size_t at = coordinates.find("&#13;"); at != std::string::npos; at = coordinates.find("&#13;", at + 1)) ++lines;
  EXPECT_EQ(lines, 12u);
  // Own colour: the low 30 bits as they are (0xFF, red), width's low 6 bits.
  EXPECT_NE(text.find("<LineStyle><color>FF0000FF</color><width>3</width></LineStyle>"), std::string::npos) << text;
  const auto gdal = GdalFeatures(path);
  EXPECT_TRUE(Has(gdal, "LIBKML|Lines|#layer|1|"));
  EXPECT_EQ(CountPrefix(gdal, "LIBKML|Lines|Kerb|LINESTRING Z (151.2 -33.8 10,151.201 -33.8 10,"), 1u);
  EXPECT_EQ(CountPrefix(gdal, "KML|Lines|Kerb|LINESTRING Z ("), 1u);

  // Without its own colour the line is lightened; an arc of radius 0 is
  // drawn straight.
  Obj(20)->set_Value(99, TStoredBinValue::Of(kBinUnsigned, false), 0, 0, nullptr);
  // The vertex keeps its arc kind, but radius 0 brings the step count down to one, so C follows B
  // directly.
  Obj(23)->set_Value(24, TStoredBinValue::Of(kBinFloat, 0.0), 0, 0, nullptr);
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string straight = ReadFile(path);
  // Red stays at FF, while green and blue rise from 0 to hex 33, which is 51 or a fifth of 255.
  EXPECT_NE(straight.find("<color>FF3333FF</color>"), std::string::npos);
  EXPECT_NE(straight.find("<coordinates>151.200000,-33.800000,10.000000&#13;\n151.201000,-33.800000,10.000000&#13;\n"
                          "151.201400,-33.799600,14.000000&#13;\n</coordinates>"),
            std::string::npos)
      << straight;
}

TEST_F(LineTest, ALineOfOneVertexOrWithoutPositionsWritesNothing) {
  // Only the vertex at A is left, too few for a line string. The points are in no layer, so they
  // add no placemark of their own and the search below concerns the line alone.
  TComPropertyObject(Obj(22)).destroy(false, nullptr);
  TComPropertyObject(Obj(23)).destroy(false, nullptr);
  const std::string path = folder.File("one.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  EXPECT_EQ(ReadFile(path).find("<Placemark>"), std::string::npos);
}

// Surfaces and contour lines read their vertices by index: the fixture's
// holders answer from a table.
struct DrawingTest : GeometryTest {
  // The entries with id 20 are a surface's corner indices, three to a triangle, and id 11 is its
  // triangle count. "Ground" claims three triangles but has eight indices, so its last one lacks a
  // corner. In contour lines id 11 counts vertices from 0: the 5 of object 43 needs index 4, which
  // the table does not have. Holders 40 and 44 share colour and width but sit in different layers,
  // to provoke equal style ids.
  void SetUp() override {
    Load(R"(<objects>
  <obj class="Job" h="1"><p id="1">drawings.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">First</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Second</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Surface" h="30"><p id="1">Ground</p><p id="11">3</p><p id="12">1</p><p id="33">255</p><p id="99">1</p>
    <p id="20" i="0">0</p><p id="20" i="1">1</p><p id="20" i="2">2</p>
    <p id="20" i="3">1</p><p id="20" i="4">2</p><p id="20" i="5">3</p>
    <p id="20" i="6">2</p><p id="20" i="7">3</p>
    <ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Surface" h="31"><p id="1">Far</p><p id="11">1</p><p id="12">1</p>
    <p id="20" i="0">0</p><p id="20" i="1">1</p><p id="20" i="2">99</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="ContourHolder" h="40"><p id="8">2</p><p id="9">255</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="ContourLine" h="41"><p id="11">3</p><ref id="17" h="40"/></obj>
  <obj class="ContourLine" h="42"><p id="11">2</p><ref id="17" h="40"/></obj>
  <obj class="ContourLine" h="43"><p id="11">5</p><ref id="17" h="40"/></obj>
  <obj class="ContourHolder" h="44"><p id="8">2</p><p id="9">255</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="ContourLine" h="45"><p id="11">2</p><ref id="17" h="44"/></obj>
  <obj class="Road" h="50"><p id="1">Main St</p><p id="16">to the &lt;bridge&gt;</p><p id="34">4</p><p id="35">65280</p><p id="99">1</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Road" h="51"><p id="1">Nowhere</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
</objects>)");
  }
  // An index past the table gives an empty point, the sign of a vertex that does not exist.
  // Heights are 500 plus the index, so the expected text shows which vertex ended up where.
  GeoCoordPoint Vertex(uint32_t index) const {
    if (index >= 4) return GeoCoordPoint();
    const double lat[] = {48.0, 48.001, 48.0, 48.001}, lon[] = {11.0, 11.0, 11.001, 11.001};
    return GeoCoordPoint(wgs84.Get(), lat[index] * kDegree, lon[index] * kDegree, 500 + index, geo::kGeodeticComplete);
  }
  HRESULT ExportDrawings(const std::string& path) {
    // Must be set before RunExport, because the reader and the converter call Vertex, which builds
    // its points on this system.
    wgs84 = TPropertyObjectInterface<IGeoCoordSystem>(FindDatumSystemByName("WGS84"));
    auto session = NewSession(path);
    // The asking object is ignored, so surfaces and contour lines draw on the same four vertices.
    session->SetIndexedPointReader([this](IPropertyObject*, uint32_t index) { return Vertex(index); });
    session->SetRoadConverter([this](IPropertyObject* road, double, kml::RoadPolylines& out) {
      out.clear();
      // Success with no polylines is a road without geometry, not a failure; "Nowhere" takes this
      // path and the export still has to succeed.
      if (road != Obj(50)) return S_OK;
      // Vertex 1 is doubled on purpose: the file is expected to hold 0, 1, 3, with the repeat
      // dropped.
      out.push_back({Vertex(0), Vertex(1), Vertex(1), Vertex(3)});
      out.push_back({Vertex(2), Vertex(2)});  // one position: left out
      return S_OK;
    });
    return session->RunExport();
  }
  ComPtr<IGeoCoordSystem> wgs84;
};

TEST_F(DrawingTest, SurfacesContourLinesAndRoadsAreValidKml) {
  // The export has to leave the property objects as they were; comparing dumps from before and
  // after shows a stray write to any object they cover.
  const std::string before = fixture.Dump();
  const std::string path = folder.File("drawings.kml");
  ASSERT_EQ(ExportDrawings(path), S_OK);
  EXPECT_EQ(fixture.Dump(), before);
  EXPECT_TRUE(SchemaAccepts(path)) << ReadFile(path);
  const std::string text = ReadFile(path);
  // Ids stay unique across layers; line strings carry none.
  EXPECT_NE(text.find("<Style id=\"contour_255_2\">"), std::string::npos);
  // The second holder would produce the same id from colour 255 and width 2, so it gets a further
  // _2. A repeated id would break the uniqueness XML asks of ids.
  EXPECT_NE(text.find("<Style id=\"contour_255_2_2\">"), std::string::npos);
  EXPECT_EQ(text.find("<LineString id="), std::string::npos);
  // The Style of a surface: LineStyle, then PolyStyle.
  EXPECT_NE(text.find("<Style><LineStyle><color>FF0000FF</color></LineStyle><PolyStyle><fill>0</fill></PolyStyle></Style>"),
            std::string::npos);
  // A placemark whose geometry came out empty keeps its place without one.
  EXPECT_EQ(text.find("<MultiGeometry/>"), std::string::npos);
  // Escapes are not resolved inside CDATA, so they reach the viewer as HTML, which then shows the
  // angle brackets as text.
  EXPECT_NE(text.find("<description><![CDATA[to the &lt;bridge&gt;]]></description>"), std::string::npos);

  // A ring begins and ends with its triangle's last corner: indices 0, 1, 2 come out as 2, 0, 1,
  // 2, which the heights 502, 500, 501, 502 make visible.
  const auto gdal = GdalFeatures(path);
  // Two whole triangles of "Ground", closed rings of four positions; the
  // third triangle's corners run past the array. "Far" names a vertex that
  // does not exist: a placemark without geometry.
  EXPECT_TRUE(Has(gdal, "KML|Surfaces|Ground|MULTILINESTRING Z ((11.001 48 502,11 48 500,11 48.001 501,11.001 48 502),"
                        "(11.001 48.001 503,11 48.001 501,11.001 48 502,11.001 48.001 503))|"))
      << [&] { std::string all; for (auto& l : gdal) all += l + "\n"; return all; }();
  EXPECT_EQ(CountPrefix(gdal, "LIBKML|Surfaces|Far|NONE|"), 1u);
  // The second layer has a contour folder of the same name, which GDAL's LIBKML driver tells apart
  // as (#2). It holds the one line of holder 44.
  EXPECT_TRUE(Has(gdal, "LIBKML|Contour lines (#2)||MULTILINESTRING Z ((11 48 500,11 48.001 501))|PEN(c:#FF0000FF,w:2.000000px)"));
  // Contour lines: the line of five vertices has no fifth and is left out.
  EXPECT_EQ(CountPrefix(gdal, "KML|Contour lines||MULTILINESTRING Z ((11 48 500,11 48.001 501,11.001 48 502),"
                              "(11 48 500,11 48.001 501))"),
            1u);
  // The second polyline shrinks to a single position, so the geometry has one member rather than
  // two.
  EXPECT_EQ(CountPrefix(gdal, "LIBKML|Roads|Main St|MULTILINESTRING Z ((11 48 500,11 48.001 501,11.001 48.001 503))|"), 1u);
  EXPECT_EQ(CountPrefix(gdal, "LIBKML|Roads|Nowhere|NONE|"), 1u);
}

TEST_F(GeometryTest, IconsAreSharedByLookAndShowTheSymbolInItsColourOnTransparency) {
  NeedTool("pngcheck", "pngcheck");
  // Adds to the objects from SetUp, whose job 1 and layer 2 the new references name. Symbol and
  // colour of E hold just bit 30 (1073741824); the values expected for it come from Code 4, symbol
  // 7, and from its PointCode, colour 65280 or 0x00FF00.
  Load(R"(<objects>
  <obj class="Point" h="13"><p id="1">D</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Code" h="4"><p id="1">K</p><p id="11">7</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="14"><p id="1">E</p><p id="21">1073741824</p><p id="22">1073741824</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="15"><p id="1">K</p><p id="12">65280</p><ref id="20" h="4"/><ref id="48" h="14"/></obj>
</objects>)");
  // The latitude carries the handle, 1.010 for object 10 up to 1.014 for 14, so each point can be
  // recognised in GDAL's output.
  for (uint32_t h : {10u, 11u, 12u, 13u, 14u}) {
    Place(h, 1 + h * 0.001, 2, 3);
    // B and C enter the layer here, behind the members it already has. A and D are set to the
    // layer they are in and keep their places; E joined when it was loaded.
    if (h <= 13) ASSERT_EQ(Obj(h)->set_Object(64, Obj(2), 0, nullptr, -1), S_OK);
  }
  // A and C: red circles; B: a black filled square; D: as A; E: its code's
  // symbol (7) in its entry's colour (green).
  for (uint32_t h : {10u, 12u, 13u}) {
    Obj(h)->set_Value(21, TStoredBinValue::Of(kBinUnsigned, uint32_t{3}), 0, 0, nullptr);
    Obj(h)->set_Value(22, TStoredBinValue::Of(kBinUnsigned, uint32_t{0x0000FF}), 0, 0, nullptr);
  }
  Obj(11)->set_Value(21, TStoredBinValue::Of(kBinUnsigned, uint32_t{7}), 0, 0, nullptr);
  Obj(11)->set_Value(22, TStoredBinValue::Of(kBinUnsigned, uint32_t{0}), 0, 0, nullptr);
  const std::string path = folder.File("icons.kml");
  auto session = NewSession(path);
  ASSERT_EQ(session->RunExport(), S_OK);
  // Icons are numbered at first use in writing order: A takes 1, D shares it, E takes 2, B takes 3
  // and C goes back to 1. E and B have the same symbol but different colours, so they do not
  // share.
  EXPECT_EQ(session->IconCount(), 3);
  EXPECT_TRUE(SchemaAccepts(path));
  const auto gdal = GdalFeatures(path);
  // The layer's own members first (A, D, E), then those joined since (B, C).
  for (const char* line : {"LIBKML|Points|A|POINT Z (2 1.01 3)|SYMBOL(id:\"1.png\")",
                           "LIBKML|Points|D|POINT Z (2 1.013 3)|SYMBOL(id:\"1.png\")",
                           "LIBKML|Points|E|POINT Z (2 1.014 3)|SYMBOL(id:\"2.png\")",
                           "LIBKML|Points|B|POINT Z (2 1.011 3)|SYMBOL(id:\"3.png\")",
                           "LIBKML|Points|C|POINT Z (2 1.012 3)|SYMBOL(id:\"1.png\")"})
    EXPECT_TRUE(Has(gdal, line)) << line << "\n" << [&] { std::string all; for (auto& l : gdal) all += l + "\n"; return all; }();
  for (const char* icon : {"1.png", "2.png", "3.png"}) {
    int status = 0;
    const std::string check = RunCommand("pngcheck " + Quoted(folder.File(icon)) + " 2>&1", &status);
    // pngcheck reports a damaged file through its exit status, while the text checked next gives
    // the size and the alpha channel.
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("16x16, 32-bit RGB+alpha"), std::string::npos) << check;
  }
  // Pixels through GDAL's PNG driver: bands R, G, B, A.
  const std::string pixels = RunCommand(
      "/usr/bin/python3 -c \"import sys\nfrom osgeo import gdal\nfor name, x, y in [('1.png',0,0),('1.png',13,8),"
      "('2.png',0,0),('2.png',8,8),('3.png',8,8),('3.png',15,15)]:\n d = gdal.Open(sys.argv[1] + '/' + name)\n"
      " print(name, x, y, *[int(d.GetRasterBand(b).ReadAsArray(x, y, 1, 1)[0][0]) for b in (1, 2, 3, 4)])\" " +
      Quoted(folder.Path()));
  // The circle is probed near its right side at 13,8 and the squares at their centre. In 3.png
  // symbol and background both read 0 0 0, so alpha, 255 against 0, is what tells them apart.
  EXPECT_EQ(pixels,
            "1.png 0 0 0 0 0 0\n1.png 13 8 255 0 0 255\n2.png 0 0 0 0 0 0\n2.png 8 8 0 255 0 255\n"
            "3.png 8 8 0 0 0 255\n3.png 15 15 0 0 0 0\n")
      << "transparent background; a black symbol stays visible";
}

}  // namespace
