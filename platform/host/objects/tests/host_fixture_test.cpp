/*
 * Loads host objects from XML text, writes them back and checks that the outcome is stable.
 * THostFixture builds objects from rows and finds them again by handle; a dump of it has to match
 * a golden text and load to the same text once more. Input that does not fit the schema has to
 * fail with a message naming the cause. The last test follows the loaded handles into the
 * project's handle map, which numbers new objects after them.
 */
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/framework/commands/object_handles.h"

namespace {

// Every kind of row once: values, a multi-valued property, owners, a named
// link resolved and one kept as a name, a plain link and a cross-reference.
const char kSmallJob[] = R"(<objects>
  <obj class="Project" h="1">
    <p id="12">Ann &amp; Bob</p>
    <p id="61">1</p>
    <p id="84">0</p>
    <p id="1">/jobs/north.kvp</p>
    <p id="32">1</p>
  </obj>
  <obj class="Layer" h="2">
    <p id="1">Roads</p>
    <p id="9">255</p>
    <ref id="50" h="1"/>
  </obj>
  <obj class="Point" h="7">
    <p id="1">P1</p>
    <p id="14">8192</p>
    <p id="53">0.015</p>
    <ref id="50" h="1"/>
    <p id="51">survey.raw</p>
    <ref id="64" h="2"/>
    <ref id="74" h="8"/>
  </obj>
  <obj class="CoordRecord" h="8">
    <ref id="2" h="7"/>
    <p id="14">8192</p>
  </obj>
  <obj class="GpsOccupation" h="9">
    <p id="1">P1</p>
    <p id="101" i="0">1</p>
    <p id="101" i="1">0</p>
    <ref id="50" h="1"/>
    <ref id="2" h="7"/>
    <ref id="56" h="10"/>
  </obj>
  <obj class="StaticVector" h="10">
    <ref id="50" h="1"/>
    <ref id="56" h="9"/>
  </obj>
</objects>
)";

}  // namespace

// The input refers forwards, from point 7 to record 8, and in a circle, between 9 and 10, so links
// can be resolved only once their targets exist. A dump must not depend on the order in which the
// rows were read.
TEST_F(HostModelTest, FixtureLoadsAndDumpsBackInRowOrder) {
  THostFixture f;
  ASSERT_EQ(f.Load(kSmallJob, env.Get()), S_OK) << f.Error();
  IPropertyObject* point = f.Object(7);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(ObjectAt(point, 64).Get(), f.Object(2));
  EXPECT_EQ(TextAt(point, 51), "survey.raw") << "no source record of that name: kept";
  EXPECT_EQ(TextAt(f.Object(1), 12), "Ann & Bob");
  ComPtr<IPropertyObjectSet> rovers;
  f.Object(9)->get_Members(56, nullptr, &rovers);
  // The link by 56 is written on both ends, on 9 and on 10, and has to count as one member, not
  // two.
  EXPECT_EQ(rovers->count(), 1u);

  // Differs from the input in two ways. Rows stand in the dump's own order, so the point's 53
  // moves from before 50 to after 51. And Point, GpsOccupation and StaticVector gain a row 99 that
  // the input does not have.
  const YString golden = R"(<objects>
  <obj class="Project" h="1">
    <p id="12">Ann &amp; Bob</p>
    <p id="61">1</p>
    <p id="84">0</p>
    <p id="32">1</p>
    <p id="1">/jobs/north.kvp</p>
  </obj>
  <obj class="Layer" h="2">
    <p id="1">Roads</p>
    <p id="9">255</p>
    <ref id="50" h="1"/>
  </obj>
  <obj class="Point" h="7">
    <p id="1">P1</p>
    <p id="14">8192</p>
    <ref id="50" h="1"/>
    <p id="51">survey.raw</p>
    <p id="53">0.015</p>
    <ref id="64" h="2"/>
    <ref id="74" h="8"/>
    <p id="99">1</p>
  </obj>
  <obj class="CoordRecord" h="8">
    <ref id="2" h="7"/>
    <p id="14">8192</p>
  </obj>
  <obj class="GpsOccupation" h="9">
    <p id="1">P1</p>
    <ref id="2" h="7"/>
    <ref id="56" h="10"/>
    <p id="99">1</p>
    <p id="101" i="0">1</p>
    <p id="101" i="1">0</p>
    <ref id="50" h="1"/>
  </obj>
  <obj class="StaticVector" h="10">
    <ref id="56" h="9"/>
    <p id="99">1</p>
    <ref id="50" h="1"/>
  </obj>
</objects>
)";
  EXPECT_EQ(f.Dump(), golden);

  // Loads the dump and not the input, so the added 99 rows must be accepted as well and must not
  // appear twice.
  THostFixture again;
  ASSERT_EQ(again.Load(f.Dump(), env.Get()), S_OK) << again.Error();
  EXPECT_EQ(again.Dump(), golden) << "a dump loads back to the same objects";
}

// Each text holds one mistake. The result is E_INVALIDARG for all of them, so the message is what
// tells them apart, and it is compared word for word.
TEST_F(HostModelTest, FixtureRefusesWhatTheSchemaDoesNotKnow) {
  const struct {
    const char* xml;
    const char* error;
  } cases[] = {
      {"<objects><obj class=\"Pointe\" h=\"1\"/></objects>", "unknown class \"Pointe\""},
      {"<objects><obj class=\"Point\" h=\"1\"><p id=\"200\">x</p></obj></objects>", "no property 200 in its class"},
      {"<objects><obj class=\"Point\" h=\"1\"><p id=\"14\">twelve</p></obj></objects>",
       "property 14 refused its value"},
      {"<objects><obj class=\"Point\" h=\"1\"><ref id=\"50\" h=\"4\"/></obj></objects>", "no object of handle 4"},
      {"<objects><obj class=\"Point\" h=\"1\"/><obj class=\"Layer\" h=\"1\"/></objects>", "handle 1 twice"},
      {"<objects><obj class=\"Point\"/></objects>", "object without a handle"},
      {"<objects><obj", "not well-formed XML"},
  };
  for (const auto& c : cases) {
    // A new fixture for each text keeps handles and messages of one case out of the next.
    THostFixture f;
    EXPECT_EQ(f.Load(c.xml, env.Get()), E_INVALIDARG) << c.xml;
    EXPECT_EQ(f.Error(), c.error);
  }
}

TEST_F(HostModelTest, TheLoadedProjectsHandleMapKeepsLoadedHandlesAndGivesNewObjectsFreshOnes) {
  ASSERT_EQ(fixture.Load(kSmallJob, env.Get()), S_OK) << fixture.Error();
  ComPtr<IObjectHandleMap> handles;
  ASSERT_EQ(fixture.Object(1)->QueryInterface(IID_OF(IObjectHandleMap), handles.AsVoidOut()), S_OK);
  uint32_t h = 0;
  // Both flags are 0 here: a handle that came with the load is found without asking for one to be
  // made.
  EXPECT_EQ(handles->GetHandleByObject(fixture.Object(7), 0, 0, &h), S_OK);
  EXPECT_EQ(h, 7u);
  EXPECT_EQ(handles->GetHandleByObject(fixture.Object(1), 1, 1, &h), S_OK);
  EXPECT_EQ(h, 1u) << "the project answers for its own handle";
  ComPtr<IPropertyObject> found;
  ASSERT_EQ(handles->GetObjectByHandle(9, &found), S_OK);
  EXPECT_EQ(found.Get(), fixture.Object(9));

  ComPtr<IPropertyObject> made = New(CLSID_HostPoint), later = New(CLSID_HostPoint);
  EXPECT_EQ(handles->GetHandleByObject(made.Get(), 0, 0, &h), S_FALSE) << "not made without create";
  ASSERT_EQ(handles->GetHandleByObject(made.Get(), 1, 1, &h), S_OK);
  // The highest handle in kSmallJob is 10, so the first new one is 11 and the next 12. A number
  // already in use would make two objects answer to one handle.
  EXPECT_EQ(h, 11u) << "past every loaded handle";
  uint32_t own = 0;
  made->get_Handle(&own);
  EXPECT_EQ(own, 11u) << "assigned to the object";
  ASSERT_EQ(handles->GetHandleByObject(later.Get(), 1, 1, &h), S_OK);
  EXPECT_EQ(h, 12u);
  // Asking with create set must not number an object twice: made keeps 11 even though 12 has been
  // given out since.
  ASSERT_EQ(handles->GetHandleByObject(made.Get(), 1, 1, &h), S_OK);
  EXPECT_EQ(h, 11u) << "asked again, the same";

  // A face answers the project's other interfaces.
  ComPtr<IPropertyObject> project;
  ASSERT_EQ(handles->QueryInterface(IID_OF(IPropertyObject), project.AsVoidOut()), S_OK);
  EXPECT_EQ(project.Get(), fixture.Object(1));
}
