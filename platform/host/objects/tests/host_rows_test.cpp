/*
 * Exercises the host object model from the outside: objects are made by class id, written, read
 * back, saved and undone, and both the result codes and the caller's variables are checked. The
 * schema table drives the first test, and the later ones pick single classes to pin down value
 * types, start values, lists, derived values and positions. An empty property is told apart from a
 * refused access: the first answers S_FALSE or an empty value, the second an error code. Tests
 * built on HostModelTest share its environment and undo manager, while the last one registers the
 * model and builds its own environments before it may create anything.
 */
#include <set>

#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_storage_round_trip.h"
#include "platform/host/objects/tests/host_test_support.h"

// The table itself: ids the events mask can carry, one row per id, bases
// listed first, every class reachable by its id.
TEST_F(HostModelTest, EveryClassIsRegisteredUnderItsIdWithPropertiesTheEventsMaskCanCarry) {
  std::set<GUID> ids;
  for (const HostClassRow& row : HostSchema()) {
    SCOPED_TRACE(row.name);
    // insert reports false in `second` when the id is already in the set, which is how a duplicate
    // is caught.
    EXPECT_TRUE(ids.insert(row.clsid).second) << "class id used twice";
    std::set<int32_t> props;
    for (const HostPropRow& p : row.props) {
      EXPECT_TRUE(props.insert(p.id).second) << "property " << p.id << " twice";
      EXPECT_TRUE(TEventsMask::InRange(p.id)) << p.id;
    }
    // Rows are compared by address, so a smaller address means an earlier place in the table.
    for (const char* base : row.bases) EXPECT_LT(FindHostClassRow(base), &row) << base;

    ComPtr<IPropertyObjectFactory> factory;
    ASSERT_EQ(KVCoGetClassObject(row.clsid, &factory, env.Get()), S_OK);
    ComPtr<IPropertyObject> object = New(row.clsid);
    ASSERT_TRUE(object);
    // is_CLSID asks for the object's class, while is_GUID below also answers for the bases.
    EXPECT_EQ(object->is_CLSID(row.clsid), S_OK);
    for (const char* base : row.bases) EXPECT_EQ(object->is_GUID(FindHostClassRow(base)->clsid), S_OK);
    for (const HostPropRow& p : row.props) EXPECT_EQ(factory->has_Prop(p.id), S_OK) << p.id;
  }
}

TEST_F(HostModelTest, SubclassesAnswerForTheirBasesAndInheritTheirProperties) {
  ComPtr<IPropertyObject> g2g = New(CLSID_HostGridToGround);
  EXPECT_EQ(g2g->is_GUID(CLSID_HostGroundSystem), S_OK) << "the job's 30 is read as a ground system";
  EXPECT_EQ(g2g->is_GUID(CLSID_HostCoordSystem), S_OK);
  // A "no" is S_FALSE, which still counts as success for SUCCEEDED. Callers have to compare with
  // S_OK.
  EXPECT_EQ(g2g->is_CLSID(CLSID_HostDatum), S_FALSE);
  EXPECT_EQ(g2g->set_Value(1, Text("Site"), 0, 0, nullptr), S_OK) << "the coordinate system's name";
  EXPECT_EQ(TextAt(g2g.Get(), 1), "Site");

  ComPtr<IPropertyObject> project = New(CLSID_HostProject);
  EXPECT_EQ(project->is_GUID(CLSID_HostJob), S_OK) << "through the aggregated job";
  EXPECT_EQ(project->is_GUID(CLSID_HostFileObject), S_OK);
}

// One case per value type: the value as written, what a write of another
// kind answers, and that an integer of another width converts.
struct ValueCase {
  // This is a reference, so it must name a class id that outlives the table, such as the CLSID
  // constants used below.
  REFCLSID clsid;
  int32_t id;
  TStoredBinValue value;
  // A value that must be refused, because its kind differs or because its size does and no
  // conversion exists for that kind.
  TStoredBinValue wrong;
};

TEST_F(HostModelTest, ValuesRoundTripInTheirOwnTypeAndRefuseOtherKinds) {
  const GUID guid = MakeGuid("01234567-89ab-cdef-0123-456789abcdef");
  // Integers change width freely, but floats and records do not. Property 53 takes a 4-byte float
  // and refuses the 8-byte 0.25, and property 6 takes a record of 8 bytes and refuses one of 4.
  const ValueCase cases[] = {
      {CLSID_HostPoint, 1, Text("P1"), Of(kBinUnsigned, uint32_t{1})},
      {CLSID_HostPoint, 14, Of(kBinUnsigned, uint32_t{0x2004}), Of(kBinFloat, 1.0)},
      {CLSID_HostPoint, 53, Of(kBinFloat, 0.25f), Of(kBinFloat, 0.25)},
      {CLSID_HostPoint, 81, Of(kBinFloat, 1.5), Text("1.5")},
      {CLSID_HostFileObject, 7, Of(kBinUnsigned, uint64_t{5'000'000'000}), Of(kBinFloat, 1.0)},
      {CLSID_HostFileObject, 55, TStoredBinValue::Of(kBinRecord, guid), Of(kBinRecord, uint32_t{1})},
      {CLSID_HostGpsOccupation, 77, Of(kBinSigned, int32_t{-18}), Text("x")},
      {CLSID_HostGpsOccupation, 6, Of(kBinRecord, uint64_t{0x0000000100000002}), Of(kBinRecord, uint32_t{1})},
      {CLSID_HostProject, 84, Of(kBinUnsigned, uint16_t{7}), Of(kBinFloat, 7.0f)},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.id);
    ComPtr<IPropertyObject> o = New(c.clsid);
    // The refused write comes first, so that the next line can show it left the property in its
    // starting state.
    EXPECT_EQ(o->set_Value(c.id, c.wrong, 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
    EXPECT_EQ(o->IsValidProperty(c.id), c.id == 84 ? S_OK : S_FALSE) << "84 starts at 0, the rest empty";
    ASSERT_EQ(o->set_Value(c.id, c.value, 0, 0, nullptr), S_OK);
    TStoredBinValue back;
    ASSERT_EQ(o->get_Value(c.id, &back, 0), S_OK);
    EXPECT_TRUE(c.value.SameAs(back)) << FormatValueText(back);
    EXPECT_EQ(o->IsValidProperty(c.id), S_OK);
    // Emptying removes the value altogether. Even 84, which starts at 0, then answers S_FALSE and
    // does not fall back to its initial value.
    ASSERT_EQ(o->SetEmpty(c.id, 0, 0, nullptr), S_OK);
    EXPECT_EQ(o->IsValidProperty(c.id), S_FALSE);
    // On an empty property get_Value succeeds and overwrites the caller's value with an empty one.
    // get_Value_raw behaves differently: it answers S_FALSE and leaves the variable alone.
    back = Text("left alone");
    EXPECT_EQ(o->get_Value(c.id, &back, 0), S_OK);
    EXPECT_EQ(back.GetType(), kBinNone);
  }
}

TEST_F(HostModelTest, IntegersConvertBetweenWidthsAndRawReadsNeverOverrun) {
  ComPtr<IPropertyObject> file = New(CLSID_HostFileObject);
  ASSERT_EQ(file->set_Value(7, Of(kBinUnsigned, uint32_t{4096}), 0, 0, nullptr), S_OK) << "a 32-bit size widens";
  uint64_t size = 0;
  EXPECT_EQ(file->get_Value_raw(7, &size, 0), S_OK);
  EXPECT_EQ(size, 4096u);

  ComPtr<IPropertyObject> occupation = New(CLSID_HostGpsOccupation);
  // The unsigned byte 200 must arrive in the signed property as 200. Taken as a signed byte it
  // would become -56.
  ASSERT_EQ(occupation->set_Value(77, Of(kBinUnsigned, uint8_t{200}), 0, 0, nullptr), S_OK);
  int32_t offset = 0;
  occupation->get_Value_raw(77, &offset, 0);
  EXPECT_EQ(offset, 200);

  // A file over 4 GiB read into 32 bits: the typed read writes four bytes.
  file->set_Value(7, Of(kBinUnsigned, uint64_t{0x1'0000'0010}), 0, 0, nullptr);
  // `guard` lies directly behind `value`, so a read that wrote all eight bytes of the size would
  // change it. The stored number is 2^32 + 16, whose lower 32 bits are the 0x10 expected below.
  struct {
    uint32_t value = 0;
    uint32_t guard = 0xA5A5A5A5;
  } narrow;
  auto* host = static_cast<THostObject*>(file->GetMapObject());
  EXPECT_EQ(host->ReadTyped(7, {kBinUnsigned, 4, 1}, &narrow.value, 0), S_OK);
  EXPECT_EQ(narrow.value, 0x10u);
  EXPECT_EQ(narrow.guard, 0xA5A5A5A5u);
  double wrong = 0;
  // Integers convert only to other integer widths; asking for a float of them is refused.
  EXPECT_EQ(host->ReadTyped(7, {kBinFloat, 8, 1}, &wrong, 0), KV_E_WRONG_VALUE_TYPE);

  // An empty value leaves the caller's variable as it was.
  YString name = "unchanged";
  EXPECT_EQ(file->get_Value_raw(1, &name, 0), S_FALSE);
  EXPECT_EQ(name, "unchanged");
}

TEST_F(HostModelTest, DerivedValuesAreReadOnlyAndFollowWhatTheyAreDerivedFrom) {
  ComPtr<IPropertyObject> project = New(CLSID_HostProject);
  EXPECT_EQ(TextAt(project.Get(), 13), "") << "a new job has no name";
  // Property 13 is worked out from the path in 1: what follows the last separator, without the
  // last extension. Both kinds of slash count as separators on any platform, and "v2.south.kvp"
  // loses only ".kvp".
  project->set_Value(1, Text("C:\\Jobs\\North Site.kvp"), 0, 0, nullptr);
  EXPECT_EQ(TextAt(project.Get(), 13), "North Site");
  project->set_Value(1, Text("/home/survey/jobs/v2.south.kvp"), 0, 0, nullptr);
  EXPECT_EQ(TextAt(project.Get(), 13), "v2.south");
  EXPECT_EQ(project->set_Value(13, Text("x"), 0, 0, nullptr), KV_E_READ_ONLY);

  ComPtr<IPropertyObject> options = New(CLSID_HostJobOptions);
  EXPECT_EQ(options->IsValidProperty(1), S_FALSE);
  // Once 60 links the options to a project, their property 1 answers with that project's path.
  // Before that it is empty.
  options->set_Object(60, project.Get(), 0, nullptr, -1);
  EXPECT_EQ(TextAt(options.Get(), 1), "/home/survey/jobs/v2.south.kvp");
  EXPECT_NE(options.Get(), project.Get()) << "the job options are an object of their own";
}

TEST_F(HostModelTest, NewObjectsStartWithTheirRowsInitialValues) {
  ComPtr<IPropertyObject> precision = New(CLSID_HostPrecisionOptions);
  uint32_t v = 0;
  precision->get_Value_raw(40, &v, 0);
  EXPECT_EQ(v, 3u);
  precision->get_Value_raw(42, &v, 0);
  EXPECT_EQ(v, 3u);
  precision->get_Value_raw(43, &v, 0);
  EXPECT_EQ(v, 5u) << "decimals of the second of an angle";
  precision->get_Value_raw(44, &v, 0);
  EXPECT_EQ(v, 4u) << "decimals of other angles";
  EXPECT_EQ(New(CLSID_HostFormatOptions)->IsValidProperty(35), S_FALSE) << "a row without an initial value";
}

// Every reader takes 99 of survey objects for "enabled": a new one is
// enabled, however it is made; drawing classes keep 99 for their own
// colour; a value a job file holds comes back as it was.
TEST_F(HostModelTest, SurveyObjectsStartEnabledAndAJobFileKeepsTheirOwnValue) {
  // `enabled` tells whether a new object of the class must start with 1 in property 99; the others
  // must start with no value there.
  const struct {
    const char* name;
    const CLSID* clsid;
    bool enabled;
  } cases[] = {{"point", &CLSID_HostPoint, true},
               {"GPS occupation", &CLSID_HostGpsOccupation, true},
               {"GPS observation", &CLSID_HostGpsObservation, true},
               {"static vector", &CLSID_HostStaticVector, true},
               {"kinematic observation", &CLSID_HostKinematicObservation, true},
               {"total-station occupation", &CLSID_HostTsOccupation, true},
               {"total-station observation", &CLSID_HostTsObservation, true},
               {"level run", &CLSID_HostLevelRun, true},
               {"tape line", &CLSID_HostTapeRefLine, true},
               {"line", &CLSID_HostLine, false},
               {"road", &CLSID_HostRoad, false},
               {"surface", &CLSID_HostSurface, false}};
  for (const auto& c : cases) {
    // 7 is neither of the two expected states, so a variable that was never written cannot pass
    // for an enabled object.
    uint8_t enabled = 7;
    const HRESULT read = New(*c.clsid)->get_Value_raw(99, &enabled, 0);
    if (c.enabled) {
      EXPECT_EQ(read, S_OK) << c.name;
      EXPECT_EQ(enabled, 1) << c.name;
    } else {
      EXPECT_EQ(read, S_FALSE) << c.name << " starts without a value";
    }
  }

  ComPtr<IPropertyObject> job = New(CLSID_HostJob);
  // Storing 0 is the telling case: a new point starts with 1, so reading the job file has to
  // replace that start value.
  for (uint8_t stored : {0, 1}) {
    ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
    ASSERT_EQ(point->set_Value(99, Of(kBinUnsigned, stored), 0, 0, nullptr), S_OK);
    // The owner link makes the point part of the job, and with that part of what is saved.
    ASSERT_EQ(point->set_Object(kPropOwner, job.Get(), 0, nullptr, -1), S_OK);
    const ComPtr<IPropertyObject> read = SaveAndReload(job.Get(), CLSID_HostPoint, fixture);
    ASSERT_TRUE(read);
    uint8_t enabled = 7;
    EXPECT_EQ(read->get_Value_raw(99, &enabled, 0), S_OK);
    EXPECT_EQ(enabled, stored) << "as the job file holds it";
    // Removes the point before the next round, so that the job then holds only the point with the
    // other value.
    point->DestroyObject(0, nullptr);
  }
}

TEST_F(HostModelTest, MultiValuedPropertiesGrowByOneAndKeepTheirElementCount) {
  ComPtr<IPropertyObject> occupation = New(CLSID_HostGpsOccupation);
  auto* host = static_cast<THostObject*>(occupation->GetMapObject());
  uint32_t n = 9;
  occupation->get_ValueDims(101, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(occupation->set_Value(101, Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr), S_OK);
  // Index 1 equals the current count, so this write appends an element. The list now holds 1 and
  // 3.
  EXPECT_EQ(occupation->set_Value(101, Of(kBinUnsigned, uint8_t{3}), 1, 0, nullptr), S_OK);
  ComPtr<IPropertyObject> camera = New(CLSID_HostCamera);
  EXPECT_EQ(camera->set_Value(35, Of(kBinFloat, 1.0), 0, 0, nullptr), S_OK);
  EXPECT_EQ(camera->set_Value(35, Of(kBinFloat, 1.0), 5, 0, nullptr), E_INVALIDARG) << "no gaps";
  // Growing by the count keeps what is there and fills up with zeros: 1, 3 becomes 1, 3, 0, 0.
  ASSERT_EQ(host->SetValueDims(101, 4, 0, nullptr), S_OK);
  occupation->get_ValueDims(101, &n);
  EXPECT_EQ(n, 4u);
  uint8_t e = 9;
  occupation->get_Value_raw(101, &e, 3);
  EXPECT_EQ(e, 0u);
  occupation->get_Value_raw(101, &e, 1);
  EXPECT_EQ(e, 3u);

  // Property 20 has a fixed size of 19, so its valid indexes run from 0 to 18.
  ComPtr<IPropertyObject> antenna = New(CLSID_HostAntenna);
  EXPECT_EQ(antenna->set_Value(20, Of(kBinFloat, 1.0f), 19, 0, nullptr), E_INVALIDARG) << "19 directions";
}

// A read names the element it wants: a single value is element 0 alone,
// a list answers each of its elements and nothing past its end.
TEST_F(HostModelTest, AReadGivesTheElementAskedForAndNonePastTheValue) {
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  ASSERT_EQ(point->set_Value(53, Of(kBinFloat, 0.03f), 0, 0, nullptr), S_OK);
  float sigma = 0;
  point->get_Value_raw(53, &sigma, 0);
  EXPECT_FLOAT_EQ(sigma, 0.03f);
  // 0x100 has a zero low byte, so an index cut down to eight bits would wrongly hit element 0.
  for (int32_t element : {1, 2, 0x100}) {
    TStoredBinValue past;
    point->get_Value(53, &past, element);
    EXPECT_EQ(past.GetType(), kBinNone) << "element " << element << " of a single value";
  }

  ComPtr<IPropertyObject> camera = New(CLSID_HostCamera);
  // Each index equals the count so far, so every write appends, and the list ends up as 10, 11,
  // 12.
  for (int32_t i = 0; i < 3; ++i)
    ASSERT_EQ(camera->set_Value(35, Of(kBinFloat, 10.0 + i), i, 0, nullptr), S_OK);
  for (int32_t i = 0; i < 3; ++i) {
    double element = 0;
    camera->get_Value_raw(35, &element, i);
    EXPECT_EQ(element, 10.0 + i) << i;
  }
  TStoredBinValue past;
  camera->get_Value(35, &past, 3);
  EXPECT_EQ(past.GetType(), kBinNone) << "past the list's end";
}

// Disabled satellites are flags by position: the view writes the element
// of any satellite in any epoch, whatever was written before.
TEST_F(HostModelTest, DisabledSatellitesReadZeroPastTheEndAndGrowWithZerosInOneUndoStep) {
  ComPtr<IPropertyObject> occupation = New(CLSID_HostGpsOccupation);
  occupation->set_Value(101, Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr);
  uint8_t e = 9;
  // Property 101 differs from an ordinary list here: an element past its end reads as 0 with S_OK,
  // where the camera's list above gives an empty value.
  EXPECT_EQ(occupation->get_Value_raw(101, &e, 19505), S_OK);
  EXPECT_EQ(e, 0u) << "past the end reads as enabled";
  {
    // The context lives in a block of its own and is released there, so that the write is a
    // finished undo step before the undo below.
    POExecutionContext ctx;
    ctx.Init("Disable", env.Get(), true);
    // First and last index are the same, so one flag is set. The list has to grow from 1 to 19505
    // + 1 = 19506 elements, with zeros in 1 to 19504.
    EXPECT_EQ(TComPropertyObject(occupation.Get()).set_value_mult(101, 19505, 19505, Of(kBinUnsigned, uint8_t{1}),
                                                                  true, &ctx),
              S_OK);
    ctx.Release(true, false);
  }
  uint32_t n = 0;
  occupation->get_ValueDims(101, &n);
  EXPECT_EQ(n, 19506u);
  for (int32_t i : {0, 1, 19504, 19505}) {
    occupation->get_Value_raw(101, &e, i);
    EXPECT_EQ(e, i == 0 || i == 19505 ? 1u : 0u) << i;
  }
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  occupation->get_ValueDims(101, &n);
  // The very first write was made without a context and is no part of the undo step, so one
  // element remains.
  EXPECT_EQ(n, 1u) << "the undo shrinks the list back";
  // A range whose first index lies after its last is refused.
  EXPECT_EQ(TComPropertyObject(occupation.Get()).set_value_mult(101, 3, 2, Of(kBinUnsigned, uint8_t{1}), false,
                                                                nullptr),
            E_INVALIDARG);
}

// What coordinate helpers do to find the standard objects: a key lookup in
// the class collection.
TEST_F(HostModelTest, StandardDatumAndUnitAreInTheirCollectionsAndConvert) {
  ComPtr<IPropertyObjectSet> datums, units;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_DatumSystem, env.Get(), &datums), S_OK);
  ASSERT_EQ(KVCoGetClassCollection(CLSID_MetricUnit, env.Get(), &units), S_OK);
  ComPtr<IPropertyObject> wgs84, metres, none;
  ASSERT_EQ(datums->find_by_key(Text("WGS84"), &wgs84), S_OK);
  ASSERT_EQ(units->find_by_key(Text("Meters"), &metres), S_OK);
  EXPECT_EQ(datums->find_by_key(Text("wgs84"), &none), S_FALSE) << "keys compare exactly";

  ComPtr<IGeoCoordSystem> system = wgs84.As<IGeoCoordSystem>();
  ASSERT_TRUE(system);
  const double equator[3] = {0, 0, 0};
  double xyz[3] = {};
  // Latitude, longitude and height 0 lie on the X axis at the equator, so X is the semi-major axis
  // of WGS84, 6378137 m.
  ASSERT_EQ(system->ToGeocentric(geo::kFormGeodetic, equator, xyz), S_OK);
  EXPECT_NEAR(xyz[0], 6378137.0, 1e-6);
  EXPECT_FALSE(metres.As<IGeoCoordSystem>()) << "a unit is no coordinate system";

  // `units` was fetched before this unit existed. That the lookup below finds it shows that the
  // collection is live and not a copy.
  ComPtr<IPropertyObject> feet = New(CLSID_HostMetricUnit);
  feet->set_Value(1, Text("Feet"), 0, 0, nullptr);
  // Property 2 is the length of one unit in metres, so 10 feet give 10 * 0.3048 = 3.048.
  feet->set_Value(2, Of(kBinFloat, 0.3048), 0, 0, nullptr);
  ComPtr<IPropertyObject> found;
  ASSERT_EQ(units->find_by_key(Text("Feet"), &found), S_OK) << "a new unit joins the collection";
  EXPECT_DOUBLE_EQ(found.As<IMetricUnit>()->to_metr(10.0), 3.048);
}

TEST_F(HostModelTest, PointsReadTheirPositionThroughTheRecordOfTheAskedCase) {
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  ComPtr<IGeoCoordPoint> position = point.As<IGeoCoordPoint>();
  ASSERT_TRUE(position);
  GeoCoordPoint read;
  EXPECT_EQ(position->ReadCoordPoint(0, &read), S_FALSE) << "no record yet";
  ASSERT_EQ(position->WriteCoordPoint(GeoCoordPoint(nullptr, 10, 20, 30, 0x1E)), S_OK);
  ComPtr<IPropertyObject> grid = ObjectAt(point.Get(), 74);
  ASSERT_TRUE(grid) << "the write made the point its record";
  // The link goes both ways: the point holds its record in 74, and the record names the point in
  // 2.
  EXPECT_EQ(ObjectAt(grid.Get(), 2).Get(), point.Get());

  ComPtr<IPropertyObject> ground = New(CLSID_HostCoordRecord);
  ground.As<IGeoCoordPoint>()->WriteCoordPoint(GeoCoordPoint(nullptr, 1, 2, 3, 0x1E));
  point->set_Object(75, ground.Get(), 0, nullptr, -1);
  // Case 0 still reads the record in 74 after 75 has been set, so the two positions stay apart.
  ASSERT_EQ(position->ReadCoordPoint(0, &read), S_OK);
  EXPECT_EQ(read.GetCoord(0), 10);
  ASSERT_EQ(position->ReadCoordPoint(geo::kPointGroundCase, &read), S_OK);
  EXPECT_EQ(read.GetCoord(0), 1) << "the ground case reads 75";
}

namespace {

TEST(HostProjectOptions, JobOptionsOfAProjectEnvironmentAnswerTheProjectsPath) {
  // This test has no fixture to lean on, so it has to register the classes itself before it
  // creates an environment.
  RegisterHostObjectModel();
  ComPtr<IUnknown> root;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ComPtr<IPropertyObject> project;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
  ASSERT_EQ(project->set_Value(1, Text("/survey/jobs/Harbour.kvp"), 0, /*notify=*/0, nullptr), S_OK);
  ComPtr<IUnknown> project_env;
  // The project environment is built on the root one and tied to the project, which has to exist
  // first.
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &project_env), S_OK);

  ComPtr<IPropertyObject> options;
  // Nothing here sets the link in 60, as the test of derived values does by hand. The options get
  // their project from the environment they are asked for in.
  ASSERT_EQ(KVCoGetProjectOptions(project_env.Get(), CLSID_HostJobOptions, &options), S_OK);
  EXPECT_EQ(TextAt(options.Get(), 1), "/survey/jobs/Harbour.kvp");
  // The project's options are one object per project.
  ComPtr<IPropertyObject> again;
  ASSERT_EQ(KVCoGetProjectOptions(project_env.Get(), CLSID_HostJobOptions, &again), S_OK);
  EXPECT_EQ(again.Get(), options.Get());
  // No fixture cleans up here, so the test destroys its objects itself, the options before the
  // project whose path they read.
  options->DestroyObject(0, nullptr);
  project->DestroyObject(0, nullptr);
}

}  // namespace
