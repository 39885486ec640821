/*
 * Checks how host objects refer to one another: links written as a name or as an object, owners
 * and their members, reverse sets, and cross references held at both ends. A test makes a few
 * objects, mostly inside the fixture's project, writes a link on one end and reads it back there
 * or on the other end. Single links are read through ObjectAt and TextAt and sets through
 * MembersOf, so a link kept on one side alone shows up as a wrong count or key.
 */
#include "platform/host/objects/tests/host_test_support.h"

namespace {

// GoogleTest builds the fixture anew for each test, so the member counts below start from an empty
// project.
struct LinksTest : HostModelTest {
  LinksTest() {
    project = New(CLSID_HostProject);
    project->set_Value(1, Text("/jobs/a.kvp"), 0, 0, nullptr);
  }
  ComPtr<IPropertyObject> Owned(REFCLSID clsid, const char* name) {
    ComPtr<IPropertyObject> o = New(clsid);
    o->set_Object(50, project.Get(), 0, nullptr, -1);
    o->set_Value(1, Text(name), 0, 0, nullptr);
    return o;
  }
  // A null clsid asks for members of every class. EXPECT_EQ is used because ASSERT_EQ returns
  // without a value and cannot stand in a function that returns a set.
  ComPtr<IPropertyObjectSet> MembersOf(IPropertyObject* o, int32_t id, const GUID* clsid = nullptr) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(o->get_Members(id, clsid, &set), S_OK);
    return set;
  }
  ComPtr<IPropertyObject> project;
};

}  // namespace

// Takes property 64 through its states: linked to a layer, holding a name that matches no layer,
// linked again by object, and empty.
TEST_F(LinksTest, NamedLinkReadsAsTheObjectOrItsNameAndKeepsAnUnknownName) {
  ComPtr<IPropertyObject> layer = Owned(CLSID_HostLayer, "Roads");
  ComPtr<IPropertyObject> point = Owned(CLSID_HostPoint, "P1");

  ASSERT_EQ(point->set_Value(64, Text("Roads"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(ObjectAt(point.Get(), 64).Get(), layer.Get()) << "resolved among the owner's layers";
  layer->set_Value(1, Text("Streets"), 0, 0, nullptr);
  EXPECT_EQ(TextAt(point.Get(), 64), "Streets") << "the text is the target's key, read when asked";

  ASSERT_EQ(point->set_Value(64, Text("Rivers"), 0, 0, nullptr), S_OK);
  EXPECT_FALSE(ObjectAt(point.Get(), 64));
  EXPECT_EQ(TextAt(point.Get(), 64), "Rivers") << "no layer of that name: the name is kept";
  // Writing an unmatched name also breaks the old link, so the renamed layer no longer lists the
  // point.
  EXPECT_EQ(MembersOf(layer.Get(), 64)->count(), 0u);

  ASSERT_EQ(point->set_Object(64, layer.Get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(TextAt(point.Get(), 64), "Streets") << "an object replaces the kept name";
  EXPECT_EQ(KeysOf(MembersOf(layer.Get(), 64).Get()), std::vector<YString>{"P1"});

  EXPECT_EQ(point->set_Value(64, Of(kBinUnsigned, uint32_t{3}), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
  ASSERT_EQ(point->SetEmpty(64, 0, 0, nullptr), S_OK);
  EXPECT_EQ(point->IsValidProperty(64), S_FALSE);
  EXPECT_EQ(TextAt(point.Get(), 64), "");
}

TEST_F(LinksTest, NamesResolveInTheCollectionTheRowNames) {
  ComPtr<IPropertyObject> point = Owned(CLSID_HostPoint, "P1");
  // The point, the layer and the occupation itself all carry the key P1, so a lookup by name alone
  // could return the wrong one.
  ComPtr<IPropertyObject> decoy = Owned(CLSID_HostLayer, "P1");
  ComPtr<IPropertyObject> occupation = Owned(CLSID_HostGpsOccupation, "P1");
  occupation->set_Value(2, Text("P1"), 0, 0, nullptr);
  EXPECT_EQ(ObjectAt(occupation.Get(), 2).Get(), point.Get()) << "a layer of that name is no point";

  project->set_Value(31, Text("Meters"), 0, 0, nullptr);
  ComPtr<IMetricUnit> unit = ObjectAt(project.Get(), 31).As<IMetricUnit>();
  ASSERT_TRUE(unit) << "the standard unit, found in its class collection";
  EXPECT_EQ(unit->get_name(), "Meters");
  EXPECT_DOUBLE_EQ(unit->to_metr(2.5), 2.5);

  project->set_Value(28, Text("WGS84"), 0, 0, nullptr);
  EXPECT_TRUE(ObjectAt(project.Get(), 28).As<IGeoCoordSystem>()) << "28 takes a datum when no grid matches";
  project->set_Value(33, Text("EGM96"), 0, 0, nullptr);
  EXPECT_EQ(TextAt(project.Get(), 33), "EGM96") << "a geoid not installed stays a name";
}

TEST_F(LinksTest, OwnerMembersAreLiveViewsFilteredByClass) {
  ComPtr<IPropertyObject> p1 = Owned(CLSID_HostPoint, "P1");
  ComPtr<IPropertyObject> zero_point = Owned(CLSID_HostPoint, "0");
  ComPtr<IPropertyObject> layer = Owned(CLSID_HostLayer, "Roads");

  EXPECT_EQ(MembersOf(project.Get(), 50)->count(), 3u);
  EXPECT_EQ(KeysOf(MembersOf(project.Get(), 50, &CLSID_HostPoint).Get()), (std::vector<YString>{"P1", "0"}));
  ComPtr<IPropertyObjectSet> layers = MembersOf(project.Get(), 51);
  EXPECT_EQ(KeysOf(layers.Get()), std::vector<YString>{"Roads"}) << "the job's 51 holds its layers only";
  ComPtr<IPropertyObject> found;
  EXPECT_EQ(layers->find_by_key(Text("0"), &found), S_FALSE) << "a point named 0 is no default layer";

  ComPtr<IPropertyObject> other = New(CLSID_HostProject);
  // Writing a new owner moves the point: the project's count goes from 3 to 2, and the other
  // project lists it.
  p1->set_Object(50, other.Get(), 0, nullptr, -1);
  EXPECT_EQ(MembersOf(project.Get(), 50)->count(), 2u);
  EXPECT_EQ(KeysOf(MembersOf(other.Get(), 50).Get()), std::vector<YString>{"P1"});

  // Inserting into the view makes the object a member.
  ComPtr<IPropertyObject> loose = New(CLSID_HostSourceRecord);
  ASSERT_EQ(MembersOf(project.Get(), 50)->insert(loose.Get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(ObjectAt(loose.Get(), 50).Get(), project.Get());
  EXPECT_EQ(project->set_Object(50, project.Get(), 0, nullptr, -1), KV_E_REFERENCE_WITHOUT_SETTER)
      << "the project's 50 is its members, not an owner";
  EXPECT_EQ(layer->set_Object(50, layer.Get(), 0, nullptr, -1), E_INVALIDARG) << "nothing owns itself";
}

TEST_F(LinksTest, ReverseSetsGatherTheLinksTheRowsDeclare) {
  ComPtr<IPropertyObject> point = Owned(CLSID_HostPoint, "P1");
  ComPtr<IPropertyObject> occupation = Owned(CLSID_HostGpsOccupation, "O1");
  ComPtr<IPropertyObject> ts = Owned(CLSID_HostTsObservation, "");
  occupation->set_Object(2, point.Get(), 0, nullptr, -1);
  ts->set_Object(2, point.Get(), 0, nullptr, -1);
  // Property 2 on the point gathers links from both classes, 2 in all; the class filter leaves the
  // occupation.
  EXPECT_EQ(MembersOf(point.Get(), 2)->count(), 2u);
  EXPECT_EQ(MembersOf(point.Get(), 2, &CLSID_HostGpsOccupation)->count(), 1u);

  ComPtr<IPropertyObject> code_a = New(CLSID_HostPointCode), code_b = New(CLSID_HostPointCode);
  code_a->set_Value(1, Text("TREE"), 0, 0, nullptr);
  code_b->set_Value(1, Text("OAK"), 0, 0, nullptr);
  code_a->set_Object(48, point.Get(), 0, nullptr, -1);
  code_b->set_Object(48, point.Get(), 0, nullptr, -1);
  EXPECT_EQ(TextAt(point.Get(), 49), "TREE,OAK");
  // Property 48 holds one target, so relinking TREE to the occupation takes it out of the point's
  // text, and the occupation gains it.
  code_a->set_Object(48, occupation.Get(), 0, nullptr, -1);
  EXPECT_EQ(TextAt(point.Get(), 49), "OAK");
  EXPECT_EQ(MembersOf(occupation.Get(), 48)->count(), 1u);
}

TEST_F(LinksTest, CrossReferencesKeepBothEndsInStep) {
  ComPtr<IPropertyObject> base = Owned(CLSID_HostGpsOccupation, "B");
  ComPtr<IPropertyObject> rover = Owned(CLSID_HostGpsOccupation, "R");
  ComPtr<IPropertyObject> vector = Owned(CLSID_HostStaticVector, "V");
  // The two links are made from opposite sides, the base into the vector's 55 and the vector into
  // the rover's 56, and each is then read from the end that was not written.
  ASSERT_EQ(MembersOf(vector.Get(), 55)->insert(base.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(MembersOf(rover.Get(), 56)->insert(vector.Get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(KeysOf(MembersOf(base.Get(), 55).Get()), std::vector<YString>{"V"});
  EXPECT_EQ(KeysOf(MembersOf(vector.Get(), 56).Get()), std::vector<YString>{"R"});
  EXPECT_EQ(MembersOf(vector.Get(), 56, &CLSID_HostGpsOccupation)->count(), 1u);

  ASSERT_EQ(MembersOf(base.Get(), 55)->erase(vector.Get(), 0, nullptr), S_OK);
  EXPECT_EQ(MembersOf(vector.Get(), 55)->count(), 0u);
  // The test still holds a pointer to the vector, so its leaving the rover's set comes from
  // DestroyObject and not from the last release.
  vector->DestroyObject(0, nullptr);
  EXPECT_EQ(MembersOf(rover.Get(), 56)->count(), 0u) << "a destroyed observation leaves its occupations";
}

TEST_F(LinksTest, CamerasJoinTheirCollectionWhenMadeEvenWithOneName) {
  ComPtr<IPropertyObjectSet> cameras;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_HostCamera, env.Get(), &cameras), S_OK);
  // The collection may hold cameras already, so the test compares with this count.
  const uint32_t before = cameras->count();
  ComPtr<IPropertyObject> a = New(CLSID_HostCamera), b = New(CLSID_HostInstrumentCamera);
  a->set_Value(1, Text("Cam"), 0, 0, nullptr);
  b->set_Value(1, Text("Cam"), 0, 0, nullptr);
  EXPECT_EQ(cameras->count(), before + 2) << "an instrument camera is looked up among cameras";

  ComPtr<IPropertyObject> image = Owned(CLSID_HostImage, "");
  image->set_Value(79, Text("Cam"), 0, 0, nullptr);
  // Two cameras answer to Cam; the check asks for a link and does not say which one.
  EXPECT_TRUE(ObjectAt(image.Get(), 79));
}
