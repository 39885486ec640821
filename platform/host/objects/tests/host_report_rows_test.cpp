// The rows the reports read: a point's coordinates by kind, a GPS
// observation's local-frame values and vector face, the total-station
// derived values, and the property classes that write them as text. The
// numbers come from samples/survey-0759-3040.xml (read here with libxml2)
// and are judged by PROJ's cs2cs and a numpy computation run as processes.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <sstream>
#include <string>

#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/gps_vector.h"
#include "platform/host/objects/host_property_classes.h"
#include "platform/host/objects/host_property_ids.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/objcore/gps_time.h"

namespace {

using namespace host_ids;
// Radians in one degree: multiplying turns degrees into radians, so 180 * kDegree is pi.
constexpr double kDegree = std::numbers::pi / 180.0;

// The attributes of the sample's elements of one tag, by their Name (or id).
using Attributes = std::map<std::string, std::string>;
// Looks at the direct children of the root and no deeper. A file that cannot be read gives an
// empty list, the same result as a tag that does not occur, so callers have to assert that they
// found something.
std::vector<Attributes> SampleElements(const char* tag) {
  std::vector<Attributes> found;
  // KV_SAMPLES_DIR is a string literal joined to the file name at compile time. XML_PARSE_NONET
  // keeps the parser from fetching anything over the network.
  xmlDocPtr doc = xmlReadFile(KV_SAMPLES_DIR "/survey-0759-3040.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return found;
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n != nullptr; n = n->next) {
    // White space between elements appears as text nodes, so the node type is tested before the
    // name. xmlStrcmp returns 0 for equal names.
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST tag) != 0) continue;
    Attributes a;
    for (xmlAttrPtr at = n->properties; at != nullptr; at = at->next) {
      // The returned string belongs to the caller, hence the xmlFree below once it is copied into
      // the map. An attribute with an empty value can give null, which is stored as an empty
      // string.
      xmlChar* v = xmlNodeListGetString(doc, at->children, 1);
      a[reinterpret_cast<const char*>(at->name)] = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
    }
    found.push_back(a);
  }
  // The nodes belong to the document, so it is freed after the loop; the map holds copies of the
  // names and values.
  xmlFreeDoc(doc);
  return found;
}

// Parses the sample again on each call and returns a copy of the first element with that name. An
// empty map means the point was not found.
Attributes SamplePoint(const std::string& name) {
  for (const Attributes& a : SampleElements("Point"))
    if (a.count("Name") && a.at("Name") == name) return a;
  return {};
}

// A missing key or a text that is no number throws instead of giving 0, so a gap in the sample
// cannot pass for a coordinate.
double Number(const Attributes& a, const char* key) { return std::stod(a.at(key)); }

// Runs a judge as a process; its standard output as numbers.
std::vector<double> RunJudge(const std::string& command) {
  std::vector<double> out;
  // The command runs through the shell, so pipes and quotes in it work. The pipe carries standard
  // output; error messages do not mix with the numbers.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  // A non-zero exit status throws away whatever was printed, so half an answer is not compared.
  // Callers see an empty vector and check its size before indexing.
  if (pclose(pipe) != 0) return {};
  std::istringstream in(text);
  // Reading stops at the first word that is not a number, and the numbers before it are kept.
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// The shell returns 0 when the check command succeeds, for example when the tool is on the path.
bool HaveTool(const char* check) { return std::system(check) == 0; }

// Gives no value when the read fails, when the property is empty or of another type, and also for
// a 4-byte float, since the size must be that of a double. The number is copied out before the
// holder goes away.
std::optional<double> DoubleAt(IPropertyObject* o, int32_t id) {
  TStoredBinValue v;
  if (FAILED(o->get_Value(id, &v, 0)) || v.GetType() != kBinFloat || v.GetByteSize() != sizeof(double))
    return std::nullopt;
  return *static_cast<const double*>(v.GetData());
}

struct ReportRowsTest : HostModelTest {
  ComPtr<IPropertyObject> Job(const char* grid) {
    // Property 28 is the coordinate system, written by name and resolved as a link. A null grid
    // leaves it unset, for tests that need no grid or that link one of their own.
    ComPtr<IPropertyObject> job = New(CLSID_HostJob);
    if (grid != nullptr) EXPECT_EQ(job->set_Value(28, Text(grid), 0, 0, nullptr), S_OK);
    return job;
  }
  // A point of the job at a WGS84 position (degrees, metres).
  ComPtr<IPropertyObject> Point(IPropertyObject* job, const char* name, double latitude, double longitude,
                                double height) {
    ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
    point->set_Value(1, Text(name), 0, 0, nullptr);
    // The owner is usually a job, but any owner passed in is taken: one test hands over a file
    // object here. The owner decides which grid, geoid and units the point's coordinates are read
    // with.
    point->set_Object(50, job, 0, nullptr, -1);
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
    datums->find_by_key(Text("WGS84"), &wgs84);
    // The position is built in radians and metres, while the latitude and longitude properties are
    // read back in degrees.
    const GeoCoordPoint position(wgs84.As<IGeoCoordSystem>().Get(), latitude * kDegree, longitude * kDegree, height,
                                 geo::kGeodeticComplete);
    // Written through the point's coordinate interface, because derived properties such as the
    // northing refuse a write.
    EXPECT_EQ(point.As<IGeoCoordPoint>()->WriteCoordPoint(position), S_OK);
    return point;
  }
  ComPtr<IPropertyObject> SamplePointOf(IPropertyObject* job, const char* name) {
    const Attributes a = SamplePoint(name);
    // A null result tells the test that the sample lacks the point; without this check Number
    // would throw on the missing attributes.
    if (a.empty()) return nullptr;
    return Point(job, name, Number(a, "Lat"), Number(a, "Lon"), Number(a, "EllHt"));
  }
};

TEST_F(ReportRowsTest, PointCoordinatesByKindOnTheSampleAgreeWithCs2cs) {
  // A missing judge fails the test instead of skipping it, so a machine without the tool cannot
  // report success. FAIL also leaves the test body at once.
  if (!HaveTool("command -v cs2cs >/dev/null 2>&1")) FAIL() << "PROJ's cs2cs (Debian proj-bin) judges the grid";
  ComPtr<IPropertyObject> job = Job("UTM 54N");
  for (const char* name : {"0759", "3040"}) {
    SCOPED_TRACE(name);
    const Attributes a = SamplePoint(name);
    ASSERT_FALSE(a.empty()) << "the sample holds the point";
    ComPtr<IPropertyObject> point = SamplePointOf(job.Get(), name);
    // EPSG:4326 takes latitude before longitude, and EPSG:32654 is WGS84 / UTM zone 54N. The
    // answer comes back easting first, so oracle[0] is compared with the easting and oracle[1]
    // with the northing.
    const auto oracle =
        RunJudge("echo '" + a.at("Lat") + " " + a.at("Lon") + " 0' | cs2cs -f %.6f EPSG:4326 EPSG:32654");
    // Checked before indexing, because RunJudge returns an empty vector when the command fails.
    ASSERT_GE(oracle.size(), 2u);
    EXPECT_NEAR(*DoubleAt(point.Get(), kPointNorthing), oracle[1], 1e-3);
    EXPECT_NEAR(*DoubleAt(point.Get(), kPointEasting), oracle[0], 1e-3);
    const double height = Number(a, "EllHt");
    for (int32_t id : {kPointGridHeight, kPointEllipsoidalHeight, kPointWgs84Height, kPointElevation})
      EXPECT_NEAR(*DoubleAt(point.Get(), id), height, 1e-6) << "property " << id << ": no geoid";
    // A tolerance of 1e-10 degree is about a hundredth of a millimetre on the ground, so this
    // mainly checks the trip from degrees to radians and back.
    for (int32_t id : {kPointLatitude, kPointWgs84Latitude})
      EXPECT_NEAR(*DoubleAt(point.Get(), id), Number(a, "Lat"), 1e-10) << "property " << id;
    for (int32_t id : {kPointLongitude, kPointWgs84Longitude})
      EXPECT_NEAR(*DoubleAt(point.Get(), id), Number(a, "Lon"), 1e-10) << "property " << id;
    for (int32_t id : {kPointGroundNorthing, kPointGroundEasting, kPointGroundHeight})
      EXPECT_FALSE(DoubleAt(point.Get(), id)) << "no grid to ground: property " << id << " has no value";
    // The northing is computed from the stored position, so writing it is refused.
    EXPECT_EQ(point->set_Value(kPointNorthing, Of(kBinFloat, 1.0), 0, 0, nullptr), KV_E_READ_ONLY);
  }
}

// Imported points sit in their file object, which sits in the job: the grid
// is still the job's.
TEST_F(ReportRowsTest, APointInsideAFileObjectTakesItsJobsGrid) {
  ComPtr<IPropertyObject> job = Job("UTM 54N");
  ComPtr<IPropertyObject> file = New(CLSID_HostFileObject);
  ASSERT_EQ(file->set_Object(50, job.Get(), 0, nullptr, -1), S_OK);
  ComPtr<IPropertyObject> direct = SamplePointOf(job.Get(), "0759");
  // The same position with the file object as owner: to find the grid the read must go from the
  // point to the file object and on to the job.
  ComPtr<IPropertyObject> imported = SamplePointOf(file.Get(), "0759");
  ASSERT_TRUE(direct && imported);
  // Asserted first, because the next line dereferences the optional.
  ASSERT_TRUE(DoubleAt(imported.Get(), kPointNorthing)) << "the file object's job gives the grid";
  EXPECT_DOUBLE_EQ(*DoubleAt(imported.Get(), kPointNorthing), *DoubleAt(direct.Get(), kPointNorthing));
  EXPECT_DOUBLE_EQ(*DoubleAt(imported.Get(), kPointEasting), *DoubleAt(direct.Get(), kPointEasting));
}

TEST_F(ReportRowsTest, AUtmZoneIsMadeWhenFirstNamedAndFoundAfterwards) {
  ComPtr<IPropertyObjectSet> grids;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_GridCoordSystem, nullptr, &grids), S_OK);
  ComPtr<IPropertyObject> first, again, none;
  // Nothing in this test has made the zone, yet the lookup succeeds; the second lookup must give
  // the same object, not a second zone with equal values.
  ASSERT_EQ(grids->find_by_key(Text("UTM 33S"), &first), S_OK);
  ASSERT_EQ(grids->find_by_key(Text("UTM 33S"), &again), S_OK);
  EXPECT_EQ(first.Get(), again.Get());
  // A zone's central meridian is 6 * zone - 183 degrees, so zone 33 gives 15. The tolerance of 0
  // asks for the exact stored value.
  EXPECT_NEAR(*DoubleAt(first.Get(), 40), 15.0, 0) << "central meridian";
  EXPECT_NEAR(*DoubleAt(first.Get(), 41), 0.9996, 0);
  EXPECT_NEAR(*DoubleAt(first.Get(), 42), 500000.0, 0);
  // The false northing of 10000000 m belongs to the southern half and keeps northings south of the
  // equator positive.
  EXPECT_NEAR(*DoubleAt(first.Get(), 43), 10000000.0, 0);
  EXPECT_NEAR(*DoubleAt(first.Get(), 44), 0.0, 0);
  EXPECT_EQ(TextAt(ObjectAt(first.Get(), 29).Get(), 1), "WGS84");
  // UTM has 60 zones, so 61 must not be made on demand, and neither must a name of another form.
  // S_FALSE means not found, not an error.
  EXPECT_EQ(grids->find_by_key(Text("UTM 61N"), &none), S_FALSE) << "no such zone";
  EXPECT_EQ(grids->find_by_key(Text("Tokyo grid"), &none), S_FALSE);
  // A point's position converts into the zone's grid form and back, as the
  // coordinate helpers convert it.
  ComPtr<IPropertyObject> zone54;
  ASSERT_EQ(grids->find_by_key(Text("UTM 54N"), &zone54), S_OK);
  ComPtr<IPropertyObject> job = Job(nullptr);
  // The latitude, longitude and height are written out here, so this part of the test does not
  // depend on the sample file.
  ComPtr<IPropertyObject> point = Point(job.Get(), "0759", 35.1608750388, 139.61383725278, 70.1535);
  ComPtr<IPropertyObjectSet> units;
  ComPtr<IPropertyObject> meters;
  KVCoGetClassCollection(CLSID_HostMetricUnit, nullptr, &units);
  units->find_by_key(Text("Meters"), &meters);
  const GeoCoordPoint held(point.As<IGeoCoordPoint>().Get(), 0);
  GeoCoordPoint planar;
  // The target system, the grid form and the unit are all given, and the result goes into planar;
  // held is const and stays in its geodetic form.
  ASSERT_TRUE(held.Convert(planar, zone54.As<IGeoCoordSystem>().Get(), geo::kFormGrid,
                           meters.As<IMetricUnit>().Get(), nullptr));
  EXPECT_TRUE(planar.IsGrid());
  EXPECT_EQ(planar.GetUnit(), meters.As<IMetricUnit>().Get());
  // In grid form the coordinates are northing, easting and height, in that order.
  EXPECT_NEAR(planar.GetCoord(0), 3891763.2725, 1e-4);
  EXPECT_NEAR(planar.GetCoord(1), 373754.2364, 1e-4);
  EXPECT_NEAR(planar.GetCoord(2), 70.1535, 1e-6);
  GeoCoordPoint back;
  ComPtr<IPropertyObjectSet> datums;
  ComPtr<IPropertyObject> wgs84;
  KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
  datums->find_by_key(Text("WGS84"), &wgs84);
  ASSERT_TRUE(planar.Convert(back, wgs84.As<IGeoCoordSystem>().Get(), geo::kFormGeodetic, nullptr, nullptr));
  // Brings the angles to decimal degrees so they can be compared with the input directly. The
  // round trip must agree to 1e-10 degree.
  back.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  EXPECT_NEAR(back.GetCoord(0), 35.1608750388, 1e-10);
  EXPECT_NEAR(back.GetCoord(1), 139.61383725278, 1e-10);

  // A grid without a projection has no grid form.
  ComPtr<IPropertyObject> plain = New(CLSID_HostGridSystem);
  // The input numbers are arbitrary, since the call has to be refused whatever the position.
  const double in[3] = {1, 2, 3};
  double out[3];
  EXPECT_EQ(plain.As<IGeoCoordSystem>()->ToGeocentric(geo::kFormGrid, in, out), E_NOTIMPL);
}

// The last grid position is kept between reads of one point's northing,
// easting and height; a grid edited in between still answers anew.
TEST_F(ReportRowsTest, AnEditedGridMovesThePointsAlreadyRead) {
  ComPtr<IPropertyObject> grid = New(CLSID_HostGridSystem);
  ASSERT_EQ(grid->set_Value(1, Text("Local TM"), 0, 0, nullptr), S_OK);
  // Properties 40, 41 and 42 are the central meridian, the scale and the false easting, the same
  // ids the UTM zone test reads.
  ASSERT_EQ(grid->set_Value(40, Of(kBinFloat, 141.0), 0, 0, nullptr), S_OK);
  ASSERT_EQ(grid->set_Value(41, Of(kBinFloat, 0.9996), 0, 0, nullptr), S_OK);
  ASSERT_EQ(grid->set_Value(42, Of(kBinFloat, 500000.0), 0, 0, nullptr), S_OK);
  ComPtr<IPropertyObject> job = Job(nullptr);
  // Links the grid as an object, so the edit below acts on the very grid the job uses.
  ASSERT_EQ(job->set_Object(28, grid.Get(), 0, nullptr, -1), S_OK);
  ComPtr<IPropertyObject> point = SamplePointOf(job.Get(), "0759");
  ASSERT_TRUE(point);
  const std::optional<double> before = DoubleAt(point.Get(), kPointEasting);
  ASSERT_TRUE(before) << "the job's grid gives the point an easting";
  EXPECT_EQ(DoubleAt(point.Get(), kPointEasting), before) << "read again: the same";
  // The false easting drops from 500000 to 400000 and nothing else changes, so the new easting
  // must be the old one less 100000. A position kept from the earlier read would give the old
  // number.
  ASSERT_EQ(grid->set_Value(42, Of(kBinFloat, 400000.0), 0, 0, nullptr), S_OK);
  ASSERT_TRUE(DoubleAt(point.Get(), kPointEasting));
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointEasting), *before - 100000.0, 1e-6);
}

// One point is read while its job gains a geoid, a ground origin and a linear unit in turn. Each
// step keeps the settings of the one before, so the order matters: the ground heights already
// include the geoid.
TEST_F(ReportRowsTest, SouthernZonesGeoidsGroundAndUnitsShapeTheCoordinates) {
  if (!HaveTool("command -v cs2cs >/dev/null 2>&1")) FAIL() << "PROJ's cs2cs (Debian proj-bin) judges the grid";
  ComPtr<IPropertyObject> job = Job("UTM 34S");
  ComPtr<IPropertyObject> point = Point(job.Get(), "CT", -33.9249, 18.4241, 25.0);
  const auto oracle = RunJudge("echo '-33.9249 18.4241 0' | cs2cs -f %.6f EPSG:4326 EPSG:32734");
  ASSERT_GE(oracle.size(), 2u);
  // Read while the job has no linear unit of its own, so these are metres. The ground and feet
  // checks below are worked out from them.
  const double northing = *DoubleAt(point.Get(), kPointNorthing), easting = *DoubleAt(point.Get(), kPointEasting);
  EXPECT_NEAR(northing, oracle[1], 1e-3);
  EXPECT_NEAR(easting, oracle[0], 1e-3);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointLatitude), -33.9249, 1e-10) << "south is negative";

  // A geoid 31.5 m above the ellipsoid: elevation and the grid height drop.
  ComPtr<IPropertyObject> geoid = New(CLSID_HostGeoid);
  geoid->set_Value(1, Text("Constant 31.5"), 0, 0, nullptr);
  geoid->set_Value(2, Of(kBinFloat, 31.5), 0, 0, nullptr);
  ASSERT_EQ(job->set_Object(33, geoid.Get(), 0, nullptr, -1), S_OK);
  // The separation is subtracted from the ellipsoidal height: 25.0 - 31.5 = -6.5. The ellipsoidal
  // height itself stays at 25.
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointElevation), 25.0 - 31.5, 1e-6);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointGridHeight), 25.0 - 31.5, 1e-6);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointEllipsoidalHeight), 25.0, 1e-6);

  // Ground: scaled by the point's combined scale factor about the origin point.
  ComPtr<IPropertyObject> origin = Point(job.Get(), "O", -33.92, 18.42, 0);
  ComPtr<IPropertyObject> ground = New(CLSID_HostGridToGround);
  // Property 2 of the ground object is its origin point, the place where grid and ground
  // coordinates agree.
  ground->set_Object(2, origin.Get(), 0, nullptr, -1);
  ASSERT_EQ(job->set_Object(30, ground.Get(), 0, nullptr, -1), S_OK);
  point->set_Value(kPointCombinedScaleFactor, Of(kBinFloat, 0.9998), 0, 0, nullptr);
  const double n0 = *DoubleAt(origin.Get(), kPointNorthing), e0 = *DoubleAt(origin.Get(), kPointEasting);
  // The distance from the origin is divided by the factor: 100 m on the grid becomes about 100.02
  // m on the ground for 0.9998. The ground height is not scaled.
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointGroundNorthing), n0 + (northing - n0) / 0.9998, 1e-6);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointGroundEasting), e0 + (easting - e0) / 0.9998, 1e-6);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointGroundHeight), 25.0 - 31.5, 1e-6);

  // Lengths in the job's linear unit, angles untouched.
  ComPtr<IPropertyObject> feet = New(CLSID_HostMetricUnit);
  feet->set_Value(1, Text("Survey feet (report rows)"), 0, 0, nullptr);
  // Property 2 of a unit is its length in metres, so metres are divided by it: 25 m becomes 25 *
  // 3937 / 1200, about 82.02 feet.
  feet->set_Value(2, Of(kBinFloat, 1200.0 / 3937.0), 0, 0, nullptr);
  ASSERT_EQ(job->set_Object(31, feet.Get(), 0, nullptr, -1), S_OK);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointNorthing), northing * 3937.0 / 1200.0, 1e-6);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointWgs84Height), 25.0 * 3937.0 / 1200.0, 1e-7);
  EXPECT_NEAR(*DoubleAt(point.Get(), kPointWgs84Latitude), -33.9249, 1e-10);

  // A job whose system is a datum has no grid coordinates; one without a
  // position has nothing.
  ComPtr<IPropertyObject> datum_job = Job("WGS84");
  ComPtr<IPropertyObject> on_datum = Point(datum_job.Get(), "D", 10, 20, 30);
  EXPECT_FALSE(DoubleAt(on_datum.Get(), kPointNorthing));
  EXPECT_TRUE(DoubleAt(on_datum.Get(), kPointLatitude));
  // The point's job has a grid, a geoid and a unit by now, so the missing values can come from
  // nothing but the missing position.
  ComPtr<IPropertyObject> bare = New(CLSID_HostPoint);
  bare->set_Object(50, job.Get(), 0, nullptr, -1);
  for (int32_t id : {3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 18, 19, 20}) EXPECT_FALSE(DoubleAt(bare.Get(), id)) << id;
}

// The sample's vector 0759 -> 3040 with correlations added, judged by numpy
// with the rotation rows N, E, U at the start point.
TEST_F(ReportRowsTest, GpsObservationValuesInTheLocalFrameAgreeWithNumpy) {
  if (!HaveTool("/usr/bin/python3 -c 'import numpy' 2>/dev/null"))
    FAIL() << "the judge needs /usr/bin/python3 with numpy (Debian python3-numpy)";
  Attributes vector;
  // GPS elements without a DX attribute are passed over. There is no break, so the last element
  // with one is used.
  for (const Attributes& a : SampleElements("GPS"))
    if (a.count("DX")) vector = a;
  ASSERT_FALSE(vector.empty()) << "the sample holds the vector";
  const Attributes start = SamplePoint("0759");
  ComPtr<IPropertyObject> job = Job(nullptr);
  ComPtr<IPropertyObject> p0759 = SamplePointOf(job.Get(), "0759");
  ComPtr<IPropertyObject> observation = New(CLSID_HostGpsObservation);
  observation->set_Object(50, job.Get(), 0, nullptr, -1);
  // Property 3 is the start point. It fixes the local north, east and up directions, so it is
  // needed although the vector itself is geocentric.
  ASSERT_EQ(observation->set_Object(3, p0759.Get(), 0, nullptr, -1), S_OK);
  const double d[3] = {Number(vector, "DX"), Number(vector, "DY"), Number(vector, "DZ")};
  const float sigma[3] = {std::stof(vector.at("SX")), std::stof(vector.at("SY")), std::stof(vector.at("SZ"))};
  // The order is X-Y, X-Z, Y-Z, as the judge's matrix places them. Together they form a valid
  // correlation matrix: its determinant is 0.2975, so no variance comes out negative.
  const float rho[3] = {0.25f, -0.4f, 0.6f};
  for (int i = 0; i < 3; ++i) {
    // The components go to 19 to 21 as doubles, the standard deviations to 90 to 92 and the
    // correlations to 93 to 95 as floats.
    observation->set_Value(19 + i, Of(kBinFloat, d[i]), 0, 0, nullptr);
    observation->set_Value(90 + i, Of(kBinFloat, sigma[i]), 0, 0, nullptr);
    observation->set_Value(93 + i, Of(kBinFloat, rho[i]), 0, 0, nullptr);
  }
  char args[512];
  // 17 significant digits carry a double and 9 a float without loss, so the judge works with the
  // same numbers as the observation.
  std::snprintf(args, sizeof args, "%s %s %.17g %.17g %.17g %.9g %.9g %.9g %.9g %.9g %.9g", start.at("Lat").c_str(),
                start.at("Lon").c_str(), d[0], d[1], d[2], sigma[0], sigma[1], sigma[2], rho[0], rho[1], rho[2]);
  // R turns geocentric differences into north, east and up at the start point. C is built from the
  // standard deviations and correlations and is carried over as R C R^T. The output is north,
  // east, up, the length, the root of the summed north and east variances, and the root of the up
  // variance.
  const char* judge =
      "import sys, numpy as np\n"
      "v = [float(x) for x in sys.argv[1:]]\n"
      "f, l = np.radians(v[0]), np.radians(v[1])\n"
      "R = np.array([[-np.sin(f)*np.cos(l), -np.sin(f)*np.sin(l), np.cos(f)],\n"
      "              [-np.sin(l), np.cos(l), 0.0],\n"
      "              [np.cos(f)*np.cos(l), np.cos(f)*np.sin(l), np.sin(f)]])\n"
      "d = np.array(v[2:5]); s = v[5:8]; r = v[8:11]\n"
      "C = np.array([[s[0]**2, r[0]*s[0]*s[1], r[1]*s[0]*s[2]],\n"
      "              [r[0]*s[0]*s[1], s[1]**2, r[2]*s[1]*s[2]],\n"
      "              [r[1]*s[0]*s[2], r[2]*s[1]*s[2], s[2]**2]])\n"
      "n = R @ d; L = R @ C @ R.T\n"
      "print('%.12f %.12f %.12f %.12f %.12f %.12f' % (n[0], n[1], n[2], np.linalg.norm(d),\n"
      "      np.sqrt(L[0,0] + L[1,1]), np.sqrt(L[2,2])))\n";
  // The script stands between double quotes in the shell, so it uses single quotes inside and must
  // stay free of dollar signs and backquotes. The numbers follow as its arguments.
  const auto expected = RunJudge("/usr/bin/python3 -c \"" + std::string(judge) + "\" " + args);
  ASSERT_EQ(expected.size(), 6u) << "the judge answered";
  EXPECT_NEAR(*DoubleAt(observation.Get(), kGpsNorth), expected[0], 1e-6);
  EXPECT_NEAR(*DoubleAt(observation.Get(), kGpsEast), expected[1], 1e-6);
  EXPECT_NEAR(*DoubleAt(observation.Get(), kGpsUp), expected[2], 1e-6);
  EXPECT_NEAR(*DoubleAt(observation.Get(), kGpsLength), expected[3], 1e-9);
  EXPECT_NEAR(*DoubleAt(observation.Get(), kGpsHorizontalPrecision), expected[4], 1e-7);
  EXPECT_NEAR(*DoubleAt(observation.Get(), kGpsVerticalPrecision), expected[5], 1e-7);

  ComPtr<IGpsVector> face = observation.As<IGpsVector>();
  ASSERT_TRUE(face);
  double got[3] = {};
  ASSERT_EQ(face->GetVector(0, got), S_OK);
  // Compared for exact equality, because the interface hands out the stored components without
  // rotating or rescaling them.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], d[i]);
  EXPECT_EQ(face->GetVector(0, nullptr), E_POINTER);

  // Without a start point the local values are missing; the length stays.
  ASSERT_EQ(observation->set_Object(3, nullptr, 0, nullptr, -1), S_OK);
  EXPECT_FALSE(DoubleAt(observation.Get(), kGpsNorth));
  EXPECT_FALSE(DoubleAt(observation.Get(), kGpsHorizontalPrecision));
  EXPECT_TRUE(DoubleAt(observation.Get(), kGpsLength));
  // A missing component: no vector, no length, the caller's array untouched.
  observation->SetEmpty(21, -1, 0, nullptr);
  // The marker values show whether a refused call wrote into the array.
  double kept[3] = {7, 8, 9};
  EXPECT_EQ(face->GetVector(0, kept), KV_E_NO_VECTOR);
  EXPECT_EQ(kept[2], 9);
  EXPECT_FALSE(DoubleAt(observation.Get(), kGpsLength));
  EXPECT_FALSE(New(CLSID_HostPoint).As<IGpsVector>()) << "only GPS observations answer";
}

TEST_F(ReportRowsTest, TotalStationValuesFollowTheSlopeDistanceAndZenithAngle) {
  ComPtr<IPropertyObject> job = Job(nullptr);
  ComPtr<IPropertyObject> station = New(CLSID_HostPoint);
  station->set_Value(1, Text("STN1"), 0, 0, nullptr);
  station->set_Object(50, job.Get(), 0, nullptr, -1);
  ComPtr<IPropertyObject> setup = New(CLSID_HostTsOccupation);
  setup->set_Object(50, job.Get(), 0, nullptr, -1);
  ASSERT_EQ(setup->set_Object(2, station.Get(), 0, nullptr, -1), S_OK);
  ComPtr<IPropertyObject> shot = New(CLSID_HostTsObservation);
  shot->set_Object(50, job.Get(), 0, nullptr, -1);
  EXPECT_EQ(TextAt(shot.Get(), kTsStationName), "") << "no occupation yet";
  // The station name is reached in steps: the shot's 23 gives the occupation, its 2 gives the
  // point, and the point's name is the text.
  ASSERT_EQ(shot->set_Object(23, setup.Get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(TextAt(shot.Get(), kTsStationName), "STN1");
  EXPECT_FALSE(DoubleAt(shot.Get(), kTsHorizontalDistance)) << "no measurement yet";

  // 90 degrees 49 minutes 43 seconds from the zenith is about 0.83 degree below the horizontal.
  // With 31.052 m along the slope this gives about 31.049 m across and -0.449 m in height.
  const double z = (90 + 49 / 60.0 + 43 / 3600.0) * kDegree, sd = 31.052;
  shot->set_Value(10, Of(kBinFloat, z), 0, 0, nullptr);
  // The vertical angle needs the zenith angle alone, so it is there before any distance; it is a
  // quarter turn less the zenith angle and negative here.
  EXPECT_NEAR(*DoubleAt(shot.Get(), kTsVerticalAngle), std::numbers::pi / 2 - z, 1e-15);
  EXPECT_FALSE(DoubleAt(shot.Get(), kTsVerticalDistance)) << "no slope distance";
  shot->set_Value(11, Of(kBinFloat, sd), 0, 0, nullptr);
  EXPECT_NEAR(*DoubleAt(shot.Get(), kTsHorizontalDistance), sd * std::sin(z), 1e-12);
  EXPECT_NEAR(*DoubleAt(shot.Get(), kTsVerticalDistance), sd * std::cos(z), 1e-12);
  EXPECT_LT(*DoubleAt(shot.Get(), kTsVerticalDistance), 0) << "below the horizon";
  EXPECT_EQ(shot->set_Value(kTsHorizontalDistance, Of(kBinFloat, 1.0), 0, 0, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(shot->set_Value(kTsStationName, Text("X"), 0, 0, nullptr), KV_E_READ_ONLY);
}

// Texts by the project's options, through a project environment serving
// the job.
TEST_F(ReportRowsTest, PropertyClassesWriteByTheProjectsUnitPrecisionAndTimeOptions) {
  ComPtr<IUnknown> root, project_env;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ComPtr<IPropertyObject> job = Job(nullptr);
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Get(), &project_env), S_OK);
  ComPtr<IPropertyObject> units, precision, times;
  // The options come from the project environment that is later handed to as_text, so what the
  // loop writes to them decides how the texts look.
  ASSERT_EQ(KVCoGetProjectOptions(project_env.Get(), CLSID_HostUnitOptions, &units), S_OK);
  ASSERT_EQ(KVCoGetProjectOptions(project_env.Get(), CLSID_HostPrecisionOptions, &precision), S_OK);
  ASSERT_EQ(KVCoGetProjectOptions(project_env.Get(), CLSID_HostTimeDisplayOptions, &times), S_OK);
  ComPtr<IPropertyObject> feet = New(CLSID_HostMetricUnit);
  // The unit is later chosen by this name through property 31 of the unit options, so it has to
  // exist before the loop starts.
  feet->set_Value(1, Text("International feet (report rows)"), 0, 0, nullptr);
  feet->set_Value(2, Of(kBinFloat, 0.3048), 0, 0, nullptr);

  IPropertyObjectFactory* point = KVFindPropertyObjectFactory(CLSID_HostPoint);
  IPropertyObjectFactory* gps = KVFindPropertyObjectFactory(CLSID_HostGpsObservation);
  IPropertyObjectFactory* ts = KVFindPropertyObjectFactory(CLSID_HostTsObservation);
  IPropertyObjectFactory* ray = KVFindPropertyObjectFactory(CLSID_HostAutoTopoObservation);
  const double za = (90 + 49 / 60.0 + 43 / 3600.0) * kDegree;
  // Midnight in GPS time. GPS time was 13 seconds ahead of UTC on that day, which is why the UTC
  // row expects 23:59:47 on the day before.
  const TGPSTime sample_day(2005, 4, 2, 0, 0, 0);
  struct Case {
    const char* what;
    IPropertyObjectFactory* factory;
    int32_t id;
    TStoredBinValue value;
    // linear_feet is a switch between feet and the default unit, while the others are written to
    // the options as they stand. In the rows below, angular unit 0 gives degrees, minutes and
    // seconds, 1 gons, 2 mils and 3 radians; time mode 1 gives UTC.
    uint32_t linear_feet, angular_unit, distance_decimals, dms_decimals, angle_decimals, time_mode;
    const char* expected;
  };
  // Some rows worked through: 100 m / 0.3048 is 328.084 feet. Half a turn is 3200 mils, and 45
  // degrees are 50 gons. 10.9999999999 degrees has 59.99999964 seconds, which round to 60.00 and
  // carry up to 11 degrees. -0.0004 rounds to zero and must lose its minus sign.
  const Case cases[] = {
      {"a grid northing is in the job's unit already", point, 3, Of(kBinFloat, 3891763.27251), 1, 0, 3, 5, 4, 0,
       "3891763.273"},
      {"a vector length in metres shown in feet", gps, 24, Of(kBinFloat, 100.0), 1, 0, 3, 5, 4, 0, "328.084"},
      {"in metres by default", gps, 24, Of(kBinFloat, 100.0), 0, 0, 2, 5, 4, 0, "100.00"},
      {"a small negative length rounds to zero", gps, 25, Of(kBinFloat, -0.0004), 0, 0, 3, 5, 4, 0, "0.000"},
      {"a zenith angle in degrees, minutes and seconds", ts, 10, Of(kBinFloat, za), 0, 0, 3, 5, 4, 0,
       "90\u00B049'43.00000\""},
      {"seconds with the precision's decimals", ts, 10, Of(kBinFloat, za), 0, 0, 3, 1, 4, 0, "90\u00B049'43.0\""},
      {"a southern latitude is signed", point, 6, Of(kBinFloat, -33.5), 0, 0, 3, 5, 4, 0, "-33\u00B030'00.00000\""},
      {"rounding carries into minutes and degrees", point, 17, Of(kBinFloat, 10.9999999999), 0, 0, 3, 2, 4, 0,
       "11\u00B000'00.00\""},
      {"gons", ts, 7, Of(kBinFloat, std::numbers::pi / 2), 0, 1, 3, 5, 4, 0, "100.0000"},
      {"mils", ts, 7, Of(kBinFloat, std::numbers::pi), 0, 2, 3, 5, 2, 0, "3200.00"},
      {"radians", ts, 9, Of(kBinFloat, 1.23456789), 0, 3, 3, 5, 4, 0, "1.2346"},
      {"a point angle held in degrees", point, 81, Of(kBinFloat, 45.0), 0, 1, 3, 5, 1, 0, "50.0"},
      {"a shot's time in GPS time", ts, 13, Of(kBinRecord, sample_day), 0, 0, 3, 5, 4, 0, "2005-04-02 00:00:00"},
      {"a shot's time in UTC", ts, 13, Of(kBinRecord, sample_day), 0, 0, 3, 5, 4, 1, "2005-04-01 23:59:47"},
      {"a GPS time with nanoseconds", gps, 7, Of(kBinRecord, TGPSTimeNS(sample_day.Seconds() + 61, 5)), 0, 0, 3, 5,
       4, 0, "2005-04-02 00:01:01"},
      {"a method", gps, 46, Of(kBinUnsigned, uint8_t{2}), 0, 0, 3, 5, 4, 0, "RTK Topo"},
      {"a ray inherits the observation's classes", ray, 46, Of(kBinUnsigned, uint8_t{6}), 0, 0, 3, 5, 4, 0,
       "RTK AutoTopo"},
      {"a fixed solution", gps, 60, Of(kBinUnsigned, uint16_t{0x0C}), 0, 0, 3, 5, 4, 0, "fixed, L1L2"},
      {"a failed solution", gps, 60, Of(kBinUnsigned, uint16_t{0xFC}), 0, 0, 3, 5, 4, 0, "failed"},
      {"no solution", gps, 60, Of(kBinUnsigned, uint16_t{0}), 0, 0, 3, 5, 4, 0, "none"},
      {"an adjustment state", gps, 100, Of(kBinUnsigned, uint8_t{4}), 0, 0, 3, 5, 4, 0, "auto-rejected"},
      {"a backsight", ts, 73, Of(kBinUnsigned, uint8_t{1}), 0, 0, 3, 5, 4, 0, "backsight"},
      {"an empty value", gps, 24, EmptyValue(), 0, 0, 3, 5, 4, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All options are written again for each row, so no row depends on the one before. An empty
    // value takes the chosen unit away and brings the default metres back.
    ASSERT_EQ(units->set_Value(31, c.linear_feet ? Text("International feet (report rows)") : EmptyValue(), 0, 0,
                               nullptr),
              S_OK);
    units->set_Value(32, Of(kBinUnsigned, c.angular_unit), 0, 0, nullptr);
    precision->set_Value(40, Of(kBinUnsigned, c.distance_decimals), 0, 0, nullptr);
    precision->set_Value(43, Of(kBinUnsigned, c.dms_decimals), 0, 0, nullptr);
    precision->set_Value(44, Of(kBinUnsigned, c.angle_decimals), 0, 0, nullptr);
    times->set_Value(10, Of(kBinUnsigned, c.time_mode), 0, 0, nullptr);
    // The factory and the property id together pick the class that writes the text, so the same id
    // can read differently for a point and for an observation.
    const TComPropertyClass shown(c.factory, c.id);
    ASSERT_TRUE(shown) << "property " << c.id << " has a class";
    // Starts with a marker, so a call that returns S_OK without writing the text fails, above all
    // in the row that expects an empty text.
    YString text = "unset";
    EXPECT_EQ(shown.as_text(text, c.value, c.value.GetDescr(), 0, project_env.Get()), S_OK);
    EXPECT_EQ(text, c.expected);
  }

  // The shown unit follows the options; metres without them.
  const TComPropertyClass length(gps, kGpsLength);
  TComMeasureUnit unit;
  // The last row of the table left the unit empty, so feet are chosen again here.
  units->set_Value(31, Text("International feet (report rows)"), 0, 0, nullptr);
  ASSERT_EQ(length.get_meas_unit(project_env.Get(), unit), S_OK);
  EXPECT_EQ(unit.get_name(), "International feet (report rows)");
  // The same unit variable is used again, so the call without an environment must replace the feet
  // it still holds.
  ASSERT_EQ(length.get_meas_unit(nullptr, unit), S_OK);
  EXPECT_EQ(unit.get_name(), "Meters");
  // The options still say feet, so a text in metres shows that they are not consulted when no
  // environment is passed.
  YString text;
  EXPECT_EQ(length.as_text(text, Of(kBinFloat, 1.23456), DescrOf(HostValueType::kF64), 0, nullptr), S_OK);
  EXPECT_EQ(text, "1.235") << "without an environment: metres, three decimals";
  // Every column the reports offer has a name.
  for (int32_t id : {3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 18, 19, 20, 66, 23, 24, 25, 67, 123, 141, 146, 151, 156}) {
    // A new string for each id, so a name left from the round before cannot hide an empty one.
    YString name;
    EXPECT_EQ(point->get_PropName(id, &name), S_OK) << id;
    EXPECT_FALSE(name.empty()) << id;
  }
  // For the GPS and total-station columns the return code alone is checked, not the text of the
  // name.
  for (int32_t id : {17, 18, 22, 23, 24, 25, 26, 27, 67, 71, 72, 73, 81, 82, 83, 101, 102, 103, 107, 108, 109}) {
    YString name;
    EXPECT_EQ(gps->get_PropName(id, &name), S_OK) << id;
  }
  for (int32_t id : {1, 8, 9, 12, 14, 48, 101, 102, 104, 105, 106, 108}) {
    YString name;
    EXPECT_EQ(ts->get_PropName(id, &name), S_OK) << id;
  }
}

}  // namespace
