/*
 * Runs short exchange XML texts through the import and compares the resulting objects, property by
 * numeric property and link by link, with what the elements said. Whole-file texts carry no source
 * id, so their objects are looked up by handle among those the imported file owns. Change texts
 * share one source id, which lets a later text address what an earlier one made. Property numbers
 * depend on the class: 7 is an end time on an occupation but a start time on an observation.
 */
#include <cmath>
#include <numbers>

#include "exchangexml/import/import_survey_codes.h"
#include "exchangexml/import/tests/import_test_support.h"
#include "platform/com/guid_text.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/objcore/gps_time.h"

namespace {

constexpr char kSource[] = "{9A1B2C3D-1111-2222-3333-444455556666}";

// Two texts built here name the same source, so id='20' in a second import reaches the object that
// id='20' made in the first.
std::string GpsChange(const std::string& body) {
  return std::string("<RData status='Edited' id='") + kSource + "' Name='GNSS'>" + body + "</RData>";
}
std::string WholeFile(const std::string& body) { return "<RData status='Updated' Name='GNSS'>" + body + "</RData>"; }

// A point on the equator at the prime meridian: there north, east and up
// are the Earth-centred Z, Y and X axes.
constexpr char kEquatorPoint[] = "<Point status='New' id='1' Name='P1' Lat='0' Lon='0' EllHt='0'/>";

// Tells a property that was not written from one that holds zero. A read that succeeds but yields
// kBinNone counts as not held.
bool Holds(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  return SUCCEEDED(object->get_Value(id, &value, 0)) && value.GetType() != kBinNone;
}

// Gives a default-constructed time when the property is absent or has another size. Comparing that
// with a real time fails as it should, but a comparison with TGPSTimeNS() would pass on a missing
// value, so such a check needs Holds beside it.
TGPSTimeNS TimeNS(IPropertyObject* object, int32_t id) {
  TStoredBinValue value;
  object->get_Value(id, &value, 0);
  TGPSTimeNS time;
  if (value.GetData() != nullptr && value.GetByteSize() == sizeof time) std::memcpy(&time, value.GetData(), sizeof time);
  return time;
}
TGPSTimeNS At(int hour, int minute, int second) { return TGPSTimeNS(TGPSTime(2008, 4, 30, hour, minute, second)); }

uint32_t HandleOf(IPropertyObject* object) {
  uint32_t handle = 0;
  object->get_Handle(&handle);
  return handle;
}

// In these tests an imported object's handle equals its element's id. The returned pointer is not
// counted: it lasts as long as the vector or the object's owner holds the object.
IPropertyObject* WithHandle(const std::vector<ComPtr<IPropertyObject>>& objects, uint32_t handle) {
  for (const auto& o : objects)
    if (HandleOf(o.Get()) == handle) return o.Get();
  return nullptr;
}

// Keeps the order of the set. Comparing the result with another vector checks length and order
// too, so a stray extra member fails a test just as a missing one does.
std::vector<IPropertyObject*> SetOf(IPropertyObject* object, int32_t id, const CLSID* clsid = nullptr) {
  std::vector<IPropertyObject*> out;
  TComPropertyObjectSet set(object, id, clsid);
  for (uint32_t i = 0; i < set.count(); ++i) out.push_back(set.get_at(i).get());
  return out;
}

IPropertyObject* Link(IPropertyObject* object, int32_t id) { return TComPropertyObject(object).get_object(id).get(); }

class GpsImportTest : public ImportTest {
 protected:
  // Any result but S_OK, a success code such as S_FALSE included, counts as not found. The local
  // ComPtr releases its reference on return, so a test that deletes or undoes has to take a
  // reference of its own first.
  IPropertyObject* Bound(uint32_t id) {
    ComPtr<ISrcHandle2ObjectMap> map;
    project->QueryInterface(IID_OF(ISrcHandle2ObjectMap), map.AsVoidOut());
    GUID source{};
    CLSIDFromString(Utf8ToUtf16(kSource).c_str(), &source);
    ComPtr<IPropertyObject> object;
    if (!map || map->GetObjectBySrcHandle(&source, id, &object) != S_OK) return nullptr;
    return object.Get();
  }
  // Expects the precision that SX='0.01' SY='0.03' SZ='0.02' gives at the equator point. The axes
  // map one to one there, so north takes 0.02 from Z, east 0.03 from Y and up 0.01 from X. Three
  // different numbers make a swapped axis show.
  void ExpectEquatorPrecision(IPropertyObject* point) {
    EXPECT_NEAR(GetPropertyFloat(point, 53), 0.02, 1e-6) << "north from Z";
    EXPECT_NEAR(GetPropertyFloat(point, 54), 0.03, 1e-6) << "east from Y";
    EXPECT_NEAR(GetPropertyFloat(point, 55), 0.01, 1e-6) << "up from X";
    EXPECT_NEAR(GetPropertyFloat(point, 56), 0.0, 1e-6);
  }
};

// The inputs are sets of bits, so 1 | 16 stands for the two names in 'fixed,L1'. The static vector
// test sends the same pair as text and expects the same 0x001E.
TEST(GpsCodes, SolutionTypesAndOccupationTypesBecomeTheObjectsCodes) {
  // fixed,L1; code,L1; float; laseraided,fixed; L1L2; widelane; L1L2C,fixed.
  EXPECT_EQ(SolutionTypeToObject(1 | 16), 0x001E);
  EXPECT_EQ(SolutionTypeToObject(8 | 16), 0x0070);
  EXPECT_EQ(SolutionTypeToObject(2), 0x0006);
  EXPECT_EQ(SolutionTypeToObject(4 | 1), 0x100E);
  EXPECT_EQ(SolutionTypeToObject(64), 0x0002);
  EXPECT_EQ(SolutionTypeToObject(512), 0x0032);
  EXPECT_EQ(SolutionTypeToObject(256 | 1), 0x005E);
  // Bit 1 decides first: 1 | 4 gives 0 just as 1 does, and 4 gives 2 when bit 1 is clear. The
  // other bits tried, and no bits at all, fall to 1.
  EXPECT_EQ(GPSTypeToOccupationKind(1), 0);
  EXPECT_EQ(GPSTypeToOccupationKind(1 | 4), 0);
  EXPECT_EQ(GPSTypeToOccupationKind(4), 2);
  EXPECT_EQ(GPSTypeToOccupationKind(2 | 8 | 16 | 32), 1);
  EXPECT_EQ(GPSTypeToOccupationKind(0), 1);
}

// SolutionType can override Type: standalone gives 7 for base and topo alike and code gives 8,
// while fixed,L1 leaves base at 0. Without a Type no kind is written, even for standalone.
TEST_F(GpsImportTest, OccupationKindsFollowTypeAndSolutionType) {
  struct Case {
    const char* attributes;
    int kind;  // -1: none written
  };
  const Case cases[] = {
      {"Type='base'", 0},
      {"Type='base' SolutionType='standalone'", 7},
      {"Type='topo' SolutionType='standalone'", 7},
      {"Type='base' SolutionType='code'", 8},
      {"Type='base,autotopo'", 0},
      {"SolutionType='standalone'", -1},
      {"Type='base' SolutionType='fixed,L1'", 0},
  };
  std::string body;
  for (size_t i = 0; i < std::size(cases); ++i)
    body += "<GPS status='New' id='" + std::to_string(10 + i) + "' " + cases[i].attributes + "/>";
  const ImportRun run = ImportText(WholeFile(body));
  ASSERT_EQ(run.committed, S_OK);
  const auto occupations = Owned(run.file.Get(), &CLSID_HostGpsOccupation);
  ASSERT_EQ(occupations.size(), std::size(cases));
  EXPECT_TRUE(Owned(run.file.Get(), &CLSID_HostGpsObservation).empty());
  for (size_t i = 0; i < std::size(cases); ++i) {
    IPropertyObject* occupation = WithHandle(occupations, static_cast<uint32_t>(10 + i));
    ASSERT_NE(occupation, nullptr) << cases[i].attributes;
    if (cases[i].kind < 0)
      EXPECT_FALSE(Holds(occupation, 15)) << cases[i].attributes;
    else
      EXPECT_EQ(GetPropertyByte(occupation, 15), cases[i].kind) << cases[i].attributes;
  }
}

TEST_F(GpsImportTest, AnOccupationTakesItsSetUpTimesPositionAndGivesItsPointItsPrecision) {
  const ImportRun run = ImportText(WholeFile(
      std::string(kEquatorPoint) +
      "<GPS status='New' id='3' Type='base' Point='1' Antenna='ANT1' AntHt='1.5' AntHtType='slant' RcvId='R1' "
      "OffsetAz='180' OffsetAlong='0.5' Time='2008-04-30 09-31-32' Duration='600' X='6378137' Y='0' Z='0' "
      "SX='0.01' SY='0.03' SZ='0.02' Comment='on the pillar'/>"
      "<GPS status='New' id='4' Type='base' AntHtType='vertical' Time='2008-04-30 09-31-32' Duration=''/>"
      "<GPS status='New' id='5' Type='base' AntHtType='sideways' Duration='30' Z='12.5'/>"));
  ASSERT_EQ(run.committed, S_OK);
  const auto occupations = Owned(run.file.Get(), &CLSID_HostGpsOccupation);
  IPropertyObject* pillar = WithHandle(occupations, 3);
  IPropertyObject* vertical = WithHandle(occupations, 4);
  IPropertyObject* no_start = WithHandle(occupations, 5);
  ASSERT_TRUE(pillar && vertical && no_start);
  IPropertyObject* point = Link(pillar, 2);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(Text(point, 1), "P1");
  EXPECT_EQ(Text(pillar, 1), "P1") << "named after its point";
  EXPECT_EQ(Text(pillar, 3), "ANT1");
  EXPECT_EQ(Text(pillar, 16), "on the pillar");
  EXPECT_EQ(Text(pillar, 53), "R1");
  EXPECT_DOUBLE_EQ(GetPropertyDouble(pillar, 4), 1.5);
  EXPECT_EQ(GetPropertyByte(pillar, 5), 1);
  EXPECT_EQ(GetPropertyByte(vertical, 5), 0);
  EXPECT_EQ(GetPropertyByte(no_start, 5), 0) << "no name and no number";
  // The azimuth arrives in degrees and is kept in radians, so 180 becomes pi.
  EXPECT_DOUBLE_EQ(GetPropertyDouble(pillar, 81), std::numbers::pi);
  EXPECT_DOUBLE_EQ(GetPropertyDouble(pillar, 82), 0.5);
  EXPECT_EQ(TimeNS(pillar, 6), At(9, 31, 32));
  EXPECT_EQ(TimeNS(pillar, 7), At(9, 41, 32));
  EXPECT_EQ(TimeNS(vertical, 7), At(9, 31, 32)) << "an empty duration ends at the start";
  EXPECT_FALSE(Holds(no_start, 7)) << "a duration without a start";

  // The position is an object of its own behind property 54, and it links back to the same point
  // as the occupation.
  ComPtr<IGeoCoordPoint> held;
  Link(pillar, 54)->QueryInterface(IID_OF(IGeoCoordPoint), held.AsVoidOut());
  ASSERT_TRUE(held);
  GeoCoordPoint position;
  ASSERT_EQ(held->ReadCoordPoint(0, &position), S_OK);
  EXPECT_TRUE(position.IsCartesian());
  EXPECT_DOUBLE_EQ(position.GetCoord(0), 6378137.0);
  EXPECT_EQ(Link(Link(pillar, 54), 2), point);
  ComPtr<IGeoCoordPoint> only_z;
  Link(no_start, 54)->QueryInterface(IID_OF(IGeoCoordPoint), only_z.AsVoidOut());
  ASSERT_TRUE(only_z);
  // The variable still holds the pillar's X, so the next check also relies on this read marking
  // coordinates absent when the element did not give them.
  ASSERT_EQ(only_z->ReadCoordPoint(0, &position), S_OK);
  EXPECT_FALSE(position.GetCoordPresent(0));
  EXPECT_DOUBLE_EQ(position.GetCoord(2), 12.5);

  ExpectEquatorPrecision(point);
}

// The topo element stands before the base it names, so the base has to be found whatever the file
// order. The element makes two objects: the vector, and an occupation for its own end that takes
// its antenna and point.
TEST_F(GpsImportTest, StaticObservationsJoinTheBaseAndMakeTheirOwnEndFromTheElement) {
  // CorrectBase='true' swaps the ends: the named base moves from set 55 to set 56 and the
  // occupation made from the element goes the other way. Both passes share one project, so objects
  // are counted per imported file.
  for (const bool correct_base : {false, true}) {
    SCOPED_TRACE(correct_base);
    const std::string flag = correct_base ? " CorrectBase='true'" : "";
    const ImportRun run = ImportText(
        WholeFile("<Point status='New' id='1' Name='BASE'/><Point status='New' id='7' Name='P7'/>"
                  "<GPS status='New' id='20' Type='topo' Base='3' Point='7' Antenna='ANT2' AntHt='2' " + flag +
                  " Time='2008-04-30 10-00-00' Duration='0' DX='10.5' DY='-3' DZ='' SX='0.002' HDOP='1.25' "
                  "SolutionType='fixed,L1' Epochs='120' GPSCount='8' GLNCount='' UseInWA='true'/>"
                  "<GPS status='New' id='3' Type='base' Point='1'/>"),
        0, correct_base ? "swapped.xml" : "static.xml");
    ASSERT_EQ(run.committed, S_OK);
    const auto observations = Owned(run.file.Get(), &CLSID_HostGpsObservation);
    ASSERT_EQ(observations.size(), 1u);
    IPropertyObject* vector = observations[0].Get();
    EXPECT_EQ(vector->is_CLSID(CLSID_HostStaticVector), S_OK);
    const auto occupations = Owned(run.file.Get(), &CLSID_HostGpsOccupation);
    ASSERT_EQ(occupations.size(), 2u);
    IPropertyObject* base = WithHandle(occupations, 3);
    ASSERT_NE(base, nullptr);
    IPropertyObject* made = occupations[0].Get() == base ? occupations[1].Get() : occupations[0].Get();
    EXPECT_EQ(SetOf(vector, correct_base ? 56 : 55), std::vector<IPropertyObject*>{base});
    EXPECT_EQ(SetOf(vector, correct_base ? 55 : 56), std::vector<IPropertyObject*>{made});
    // The element's point follows its own end, property 4 normally and 3 when swapped. The other
    // property stays empty even though the base occupation names a point.
    EXPECT_EQ(Text(Link(vector, correct_base ? 3 : 4), 1), "P7");
    EXPECT_EQ(Link(vector, correct_base ? 4 : 3), nullptr);
    EXPECT_EQ(Text(made, 1), "P7");
    EXPECT_EQ(Link(made, 2), Link(vector, correct_base ? 3 : 4));
    EXPECT_EQ(Text(made, 3), "ANT2");
    EXPECT_EQ(GetPropertyByte(vector, 46), 2);
    EXPECT_EQ(TimeNS(vector, 7), At(10, 0, 0));
    // Presence is checked first because TimeNS returns the same default time for a missing value.
    // On a vector, property 8 holds the length of the span, not its end.
    EXPECT_TRUE(Holds(vector, 8)) << "a zero span";
    EXPECT_EQ(TimeNS(vector, 8), TGPSTimeNS());
    EXPECT_DOUBLE_EQ(GetPropertyDouble(vector, 19), 10.5);
    EXPECT_DOUBLE_EQ(GetPropertyDouble(vector, 20), -3.0);
    EXPECT_FALSE(Holds(vector, 21));
    // The value is stored as a float and 0.002 has no exact binary form, so the expected number
    // goes through float too. 1.25 is exact and needs no cast.
    EXPECT_EQ(GetPropertyFloat(vector, 90), static_cast<double>(0.002f));
    EXPECT_EQ(GetPropertyFloat(vector, 68), 1.25);
    EXPECT_EQ(GetPropertyUShort(vector, 60), 0x001E);
    EXPECT_EQ(GetPropertyULong(vector, 62), 120u);
    EXPECT_EQ(GetPropertyByte(vector, 63), 8);
    EXPECT_FALSE(Holds(vector, 64));
    EXPECT_EQ(GetPropertyByte(vector, 100), 0x40);
    EXPECT_FALSE(Holds(vector, 16)) << "the comment belongs to the occupation";
  }
}

// The rays start 0, 20, 50, 120 and 130 seconds after ten. Gaps of 20 and 30 seconds keep the
// first three together, the 70-second gap starts a run at element 34, and element 35 starts
// another, though just 10 seconds later, because 1.801 differs from 1.8.
TEST_F(GpsImportTest, AutoTopoPointsOfOneSetUpShareAKinematicRunUntilAGapOrAnotherHeight) {
  auto ray = [](int id, int point, const char* time, const char* height) {
    return "<GPS status='New' id='" + std::to_string(id) + "' Type='autotopo' Base='3' Point='" +
           std::to_string(point) + "' Antenna='ANT2' AntHt='" + height + "' Time='2008-04-30 " + time + "'/>";
  };
  std::string body = "<GPS status='New' id='3' Type='base' Point='1' Time='2008-04-30 09-59-00'/>";
  for (int p = 1; p <= 6; ++p)
    body += "<Point status='New' id='" + std::to_string(100 + p) + "' Name='R" + std::to_string(p) + "'/>";
  body += ray(31, 101, "10-00-00", "1.8") + ray(32, 102, "10-00-20", "1.8") + ray(33, 103, "10-00-50", "1.8") +
          ray(34, 104, "10-02-00", "1.8") + ray(35, 105, "10-02-10", "1.801");
  const ImportRun run = ImportText(WholeFile(std::string(kEquatorPoint) + body));
  ASSERT_EQ(run.committed, S_OK);
  const auto observations = Owned(run.file.Get(), &CLSID_HostGpsObservation);
  const auto runs = Owned(run.file.Get(), &CLSID_HostKinematicObservation);
  ASSERT_EQ(runs.size(), 3u) << "a gap over a minute, then a new height, start new runs";
  IPropertyObject* first = runs[0].Get();
  EXPECT_EQ(GetPropertyByte(first, 46), 6);
  const auto rays = SetOf(first, 57, &CLSID_HostAutoTopoObservation);
  ASSERT_EQ(rays.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(HandleOf(rays[i]), 31 + i);
    EXPECT_EQ(GetPropertyULong(rays[i], 58), i);
    EXPECT_EQ(GetPropertyByte(rays[i], 46), 6);
  }
  // The run's arrays hold one item per ray, even though these elements give neither DX nor SX.
  uint32_t items = 0;
  first->get_ValueDims(19, &items);
  EXPECT_EQ(items, 3u);
  first->get_ValueDims(90, &items);
  EXPECT_EQ(items, 3u);

  IPropertyObject* base = WithHandle(Owned(run.file.Get(), &CLSID_HostGpsOccupation), 3);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(SetOf(first, 55), std::vector<IPropertyObject*>{base});
  IPropertyObject* rover = SetOf(first, 56).at(0);
  EXPECT_EQ(GetPropertyByte(rover, 15), 2);
  EXPECT_EQ(Link(rover, 2), nullptr) << "an auto-topo occupation is not linked to its point";
  EXPECT_EQ(Text(rover, 1), "R1-R3") << "named after the first point and the latest";
  EXPECT_EQ(TimeNS(rover, 6), At(10, 0, 0));
  // The rays have no duration, so the run's occupation ends at the start of its latest ray,
  // element 33.
  EXPECT_EQ(TimeNS(rover, 7), At(10, 0, 50));
  EXPECT_EQ(TimeNS(base, 6), At(9, 59, 0));
  // The three runs share this base, which came with a start but no duration. Its end is stretched
  // to the start of the last ray, and its own earlier start stays.
  EXPECT_EQ(TimeNS(base, 7), At(10, 2, 10)) << "the base covers every point";
  EXPECT_EQ(Text(Link(rays[2], 4), 1), "R3");
  EXPECT_EQ(observations.size(), 8u) << "five rays and three runs";
}

// CorrectBase swaps the ends of the ray but not whose precision it is: point 1 gets it in both
// passes. Choosing the point by end instead of by element would give it to point 2 in the swapped
// pass.
TEST_F(GpsImportTest, AutoTopoPrecisionGoesToThePointTheElementMeasured) {
  for (const bool correct_base : {false, true}) {
    SCOPED_TRACE(correct_base);
    const ImportRun run = ImportText(
        WholeFile(std::string("<Point status='New' id='2' Name='B'/>") + kEquatorPoint +
                  "<GPS status='New' id='3' Type='base' Point='2'/>"
                  "<GPS status='New' id='31' Type='autotopo' Base='3' Point='1' Time='2008-04-30 10-00-00' " +
                  (correct_base ? "CorrectBase='true' " : "") + "SX='0.01' SY='0.03' SZ='0.02'/>"),
        0, correct_base ? "b.xml" : "a.xml");
    ASSERT_EQ(run.committed, S_OK);
    const auto points = Owned(run.file.Get(), &CLSID_HostPoint);
    IPropertyObject* measured = WithHandle(points, 1);
    ASSERT_NE(measured, nullptr);
    ExpectEquatorPrecision(measured);
    EXPECT_FALSE(Holds(WithHandle(points, 2), 53)) << "the base's point keeps its own";
  }
}

// Three ways to lack a base: no Base at all, an id that no element carries, and an id that belongs
// to a point instead of an occupation. The import still commits and drops these elements.
TEST_F(GpsImportTest, AnObservationWithoutAKnownBaseIsNotKept) {
  const ImportRun run = ImportText(WholeFile(
      "<Point status='New' id='7' Name='P7'/>"
      "<GPS status='New' id='20' Type='topo' SolutionType='code' Point='7' DX='1' Time='2008-04-30 10-00-00'/>"
      "<GPS status='New' id='21' Type='topo' Base='99' Point='7' DX='1'/>"
      "<GPS status='New' id='22' Type='autotopo' Base='7' Point='7'/>"));
  ASSERT_EQ(run.committed, S_OK);
  EXPECT_TRUE(Owned(run.file.Get(), &CLSID_HostGpsObservation).empty());
  EXPECT_TRUE(Owned(run.file.Get(), &CLSID_HostGpsOccupation).empty()) << "no occupation made for them either";
  EXPECT_EQ(Owned(project.Get(), &CLSID_HostGpsObservation).size(), 0u);
}

// Elements 20 and 21 share base 3, but the rover occupation made for 20 is used by 20 alone.
// Deleting 20 must therefore take that rover along and leave the base, which 21 still needs.
TEST_F(GpsImportTest, ADeletedObservationTakesItsUnsharedOccupationAlong) {
  ASSERT_EQ(ImportText(GpsChange("<Point status='New' id='1' Name='B'/><Point status='New' id='7' Name='P7'/>"
                                 "<GPS status='New' id='3' Type='base' Point='1'/>"
                                 "<GPS status='New' id='20' Type='topo' Base='3' Point='7' DX='1'/>"
                                 "<GPS status='New' id='21' Type='topo' Base='3' Point='7' DX='2'/>"),
                       0, "gps1.xml")
                .committed,
            S_OK);
  IPropertyObject* base = Bound(3);
  IPropertyObject* first = Bound(20);
  IPropertyObject* second = Bound(21);
  ASSERT_TRUE(base && first && second);
  ComPtr<IPropertyObject> keep_first(first), keep_second(second), keep_base(base);
  // Id 20 leads to the vector, so its rover is reached through the vector, and that is done while
  // the two are still linked.
  ComPtr<IPropertyObject> rover(GetObjectFromSet(first, false).get());
  ASSERT_TRUE(rover);
  EXPECT_EQ(Link(rover.Get(), kPropOwner), project.Get());
  EXPECT_EQ(Link(first, 51), Link(base, 51)) << "both record the file they came from";
  EXPECT_NE(Link(first, 51), nullptr);

  ASSERT_EQ(ImportText(GpsChange("<GPS id='20' status='Deleted'/>"), 0, "gps2.xml").committed, S_OK);
  EXPECT_EQ(Link(first, kPropOwner), nullptr);
  EXPECT_EQ(Link(rover.Get(), kPropOwner), nullptr) << "no other observation used it";
  EXPECT_EQ(Link(base, kPropOwner), project.Get()) << "the other end stays";
  EXPECT_EQ(Link(second, kPropOwner), project.Get());
  EXPECT_EQ(SetOf(base, 55), std::vector<IPropertyObject*>{second});
}

TEST_F(GpsImportTest, APointThatKeepsItsPrecisionIsLeftAlone) {
  ASSERT_EQ(ImportText(GpsChange(kEquatorPoint), 0, "p.xml").committed, S_OK);
  IPropertyObject* point = Bound(1);
  ASSERT_NE(point, nullptr);
  // With 0x8000 in property 14 the point keeps its precision. The same SX, SY and SZ do reach the
  // point in the earlier occupation test, which does not set this value.
  TComPropertyObject(point).set_value(14, TStoredBinValue::Of(kBinUnsigned, uint32_t{0x8000}), 0, false, nullptr);
  ASSERT_EQ(ImportText(GpsChange("<GPS status='New' id='3' Type='base' Point='1' X='6378137' Y='0' Z='0' "
                                 "SX='0.01' SY='0.03' SZ='0.02'/>"),
                       0, "occ.xml")
                .committed,
            S_OK);
  ASSERT_NE(Bound(3), nullptr);
  // Without this link the next check would pass for the wrong reason: an occupation with no point
  // has nowhere to send its precision.
  EXPECT_EQ(Link(Bound(3), 2), point);
  EXPECT_FALSE(Holds(point, 53));
}

// Each import is one undo step, and each UndoTo(nullptr) here takes back the latest one. The first
// call must return the objects to their state after undo1.xml, and the second must take them out
// of the project.
TEST_F(GpsImportTest, UndoingAChangeFileTakesBackItsObservationOccupationsAndPositions) {
  ASSERT_EQ(ImportText(GpsChange("<Point status='New' id='1' Name='B'/><Point status='New' id='7' Name='P7'/>"
                                 "<GPS status='New' id='3' Type='base' Point='1' X='6378137' Y='0' Z='0'/>"
                                 "<GPS status='New' id='20' Type='topo' Base='3' Point='7' DX='1'/>"),
                       0, "undo1.xml")
                .committed,
            S_OK);
  ComPtr<IPropertyObject> base(Bound(3));
  ComPtr<IPropertyObject> vector(Bound(20));
  ASSERT_TRUE(base && vector);
  // A second change moves the occupation and adds a solution.
  ASSERT_EQ(ImportText(GpsChange("<GPS id='3' Z='5' SX='0.5'/><GPS id='20' SolutionType='float'/>"), 0, "undo2.xml")
                .committed,
            S_OK);
  EXPECT_EQ(GetPropertyUShort(vector.Get(), 60), 0x0006);
  ASSERT_EQ(Undo()->UndoTo(nullptr), S_OK);
  EXPECT_FALSE(Holds(vector.Get(), 60)) << "the second file's changes are one step";
  EXPECT_FALSE(Holds(base.Get(), 90));
  GeoCoordPoint position;
  ComPtr<IGeoCoordPoint> held;
  // The position is a separate object, so its contents need undoing as well as the link to it: the
  // second file moved Z from 0 to 5, and it has to read 0 again.
  Link(base.Get(), 54)->QueryInterface(IID_OF(IGeoCoordPoint), held.AsVoidOut());
  ASSERT_TRUE(held);
  ASSERT_EQ(held->ReadCoordPoint(0, &position), S_OK);
  EXPECT_DOUBLE_EQ(position.GetCoord(2), 0.0);
  ASSERT_EQ(Undo()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Link(vector.Get(), kPropOwner), nullptr);
  EXPECT_TRUE(SetOf(vector.Get(), 55).empty()) << "the link to the base is undone with the rest";
  EXPECT_TRUE(Owned(project.Get(), &CLSID_HostGpsOccupation).empty());
}

// The bad numbers differ in kind: 1e999 overflows a double, 1e39 fits a double but exceeds a
// float's limit of about 3.4e38, and nan and inf are not finite. SZ='0.5' in the same element must
// still be read.
TEST_F(GpsImportTest, NumbersThatCannotBeReadLeaveTheirPropertiesAlone) {
  const ImportRun run = ImportText(WholeFile(
      "<GPS status='New' id='3' Type='base' AntHt='1e999' SX='1e39' SY='nan' SZ='0.5' Epochs='1'/>"
      "<GPS status='New' id='4' Type='base' Time='2008-04-30 10-00-00' Duration='inf'/>"));
  ASSERT_EQ(run.committed, S_OK);
  const auto occupations = Owned(run.file.Get(), &CLSID_HostGpsOccupation);
  IPropertyObject* big = WithHandle(occupations, 3);
  IPropertyObject* endless = WithHandle(occupations, 4);
  ASSERT_TRUE(big && endless);
  EXPECT_FALSE(Holds(big, 4)) << "too large for a double";
  EXPECT_FALSE(Holds(big, 90)) << "too large for a float";
  EXPECT_FALSE(Holds(big, 91));
  EXPECT_EQ(GetPropertyFloat(big, 92), 0.5);
  EXPECT_EQ(TimeNS(endless, 7), At(10, 0, 0)) << "an unreadable duration adds nothing";
  const std::vector<YString> lines = LogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const YString& l) { return l.find("1e39") != YString::npos; }));
}

}  // namespace
