#include <gtest/gtest.h>

#include "platform/host/insert/insert_functions.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace {

// A project (100) with the layer "Fences" and three points, a string over
// them in the order P2, P1, P3 on that layer, a string whose layer is only
// a name nothing answers, and a string without points.
const char kStrings[] = R"(<objects>
  <obj class="Project" h="100"/>
  <obj class="Layer" h="101"><p id="1">Fences</p><ref id="50" h="100"/></obj>
  <obj class="Point" h="102"><p id="1">P1</p><ref id="50" h="100"/></obj>
  <obj class="Point" h="103"><p id="1">P2</p><ref id="50" h="100"/></obj>
  <obj class="Point" h="104"><p id="1">P3</p><ref id="50" h="100"/></obj>
  <obj class="PointString" h="110">
    <p id="1">Fence A</p><p id="8">2</p><p id="9">255</p>
    <ref id="30" h="103"/><ref id="30" h="102"/><ref id="30" h="104"/>
    <ref id="64" h="101"/><ref id="50" h="100"/>
  </obj>
  <obj class="PointString" h="111">
    <p id="1">Kerb</p><p id="64">Kerbs</p><ref id="30" h="104"/><ref id="50" h="100"/>
  </obj>
  <obj class="PointString" h="112"><p id="1">Nothing yet</p><ref id="50" h="100"/></obj>
</objects>
)";

struct StringsToLinesTest : HostModelTest {
  void SetUp() override {
    ASSERT_EQ(fixture.Load(kStrings, env.Get()), S_OK) << fixture.Error();
    project = fixture.Object(100);
  }
  std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* owner, int32_t id, REFCLSID clsid) {
    std::vector<ComPtr<IPropertyObject>> out;
    ComPtr<IPropertyObjectSet> set;
    owner->get_Members(id, &clsid, &set);
    for (uint32_t i = 0; set && i < set->count(); ++i) {
      ComPtr<IPropertyObject> m;
      set->get_at(i, &m);
      fixture.Adopt(m.Get());
      out.push_back(m);
    }
    return out;
  }
  // The names of the points of a line's vertices, in vertex order.
  std::vector<YString> VertexPoints(IPropertyObject* line) {
    std::vector<YString> names;
    for (const auto& vertex : MembersOf(line, 30, CLSID_HostLineVertex))
      names.push_back(TextAt(ObjectAt(vertex.Get(), 55).Get(), 1));
    return names;
  }
  IPropertyObject* project = nullptr;
};

TEST_F(StringsToLinesTest, EveryStringBecomesALineOverItsPointsInOrder) {
  ASSERT_EQ(ConvertStringsToLines(project), S_OK);
  EXPECT_TRUE(MembersOf(project, kPropOwner, CLSID_HostPointString).empty());
  for (uint32_t h : {110u, 111u, 112u}) EXPECT_TRUE(fixture.Object(h)->GetMapObject()->IsDestroyed()) << h;
  const auto lines = MembersOf(project, kPropOwner, CLSID_HostLine);
  ASSERT_EQ(lines.size(), 3u);

  IPropertyObject* fence = lines[0].Get();
  EXPECT_EQ(TextAt(fence, 1), "Fence A");
  EXPECT_EQ(VertexPoints(fence), (std::vector<YString>{"P2", "P1", "P3"}));
  EXPECT_EQ(ObjectAt(fence, 64).Get(), fixture.Object(101));
  uint8_t width = 0;
  uint32_t colour = 0;
  fence->get_Value_raw(8, &width, 0);
  fence->get_Value_raw(9, &colour, 0);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(colour, 255u);

  EXPECT_EQ(TextAt(lines[1].Get(), 64), "Kerbs") << "a layer known only by its name keeps it";
  EXPECT_EQ(VertexPoints(lines[1].Get()), (std::vector<YString>{"P3"}));
  EXPECT_EQ(TextAt(lines[2].Get(), 1), "Nothing yet");
  EXPECT_TRUE(VertexPoints(lines[2].Get()).empty()) << "a string without points is kept as an empty line";

  // The points stay the project's; a second run finds nothing to turn.
  for (uint32_t h : {102u, 103u, 104u}) EXPECT_EQ(ObjectAt(fixture.Object(h), kPropOwner).Get(), project) << h;
  ASSERT_EQ(ConvertStringsToLines(project), S_OK);
  EXPECT_EQ(MembersOf(project, kPropOwner, CLSID_HostLine).size(), 3u);
}

TEST_F(StringsToLinesTest, TheTurningLeavesNoUndoStep) {
  ASSERT_EQ(ConvertStringsToLines(project), S_OK);
  EXPECT_EQ(Manager()->GetStepCount(false), 0u);
}

TEST_F(StringsToLinesTest, RefusesAMissingProject) { EXPECT_EQ(ConvertStringsToLines(nullptr), E_POINTER); }

}  // namespace
