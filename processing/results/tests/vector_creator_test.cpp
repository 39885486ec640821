// What the engine relies on of the vector creator: registered in a job's
// environment, it makes one static vector for two enabled static
// occupations on different points that overlap long enough (the fixed
// minimum time of the processing options), in the context that brought the
// occupations, and never a second one for the same pair.
#include <gtest/gtest.h>

#include "framework/module/com_object.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/objcore/gps_time.h"
#include "processing/engine/options/processing_options.h"
#include "processing/results/agents/vector_creator.h"

namespace {

constexpr uint32_t kDayStart = 796'435'200;  // 2005-04-02 00:00:00 GPS

class VectorCreatorTest : public HostModelTest {
 protected:
  void SetUp() override {
    project = New(CLSID_HostProject);
    ASSERT_EQ(CreateProcessingOptions(&options), S_OK);
    const uint8_t fixed_minimum_time = 1;
    options->set_Value(10, Of(kBinUnsigned, fixed_minimum_time), 0, 0, nullptr);
    SetMinTime(600, nullptr);
    auto* made = new CComObject<TVectorCreator>();
    creator = ComPtr<IEnvironmentAgent>(static_cast<IEnvironmentAgent*>(made));
    ASSERT_EQ(made->Init(project.Get(), options.Get(), env.Get(), index.get()), S_OK);
    ASSERT_EQ(KVCoRegisterAgent(env.Get(), creator.Get()), S_OK);
  }
  void TearDown() override { KVCoUnregisterAgent(env.Get(), creator.Get()); }

  void SetMinTime(uint32_t seconds, POExecutionContext* ctx) {
    options->set_Value(11, Of(kBinUnsigned, seconds), 0, 1, ctx);
  }
  ComPtr<IPropertyObject> Point(const char* name) {
    ComPtr<IPropertyObject> p = New(CLSID_HostPoint);
    p->set_Value(1, Text(name), 0, 0, nullptr);
    return p;
  }
  // A static occupation of the job, made in `ctx`, from `start` to `end`
  // seconds after the day's start.
  ComPtr<IPropertyObject> Occupation(IPropertyObject* point, uint32_t start, uint32_t end, POExecutionContext* ctx,
                                     uint8_t kind = 3) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    const TGPSTimeNS from(kDayStart + start, 0), to(kDayStart + end, 0);
    o->set_Value_raw(9, &from, 0, 1, ctx);
    o->set_Value_raw(10, &to, 0, 1, ctx);
    o->set_Value_raw(15, &kind, 0, 1, ctx);
    const uint8_t enabled = 1;
    o->set_Value_raw(99, &enabled, 0, 1, ctx);
    o->set_Object(2, point, 1, ctx, -1);
    o->set_Object(kPropOwner, project.Get(), 1, ctx, -1);
    return o;
  }
  std::vector<ComPtr<IPropertyObject>> Vectors() {
    TComPropertyObjectSet set(project.Get(), kPropOwner, &CLSID_HostStaticVector);
    std::vector<ComPtr<IPropertyObject>> out;
    for (uint32_t i = 0; set && i < set.count(); ++i) out.emplace_back(set.get_at(i).get());
    return out;
  }

  ComPtr<IPropertyObject> project, options;
  ComPtr<IEnvironmentAgent> creator;
  std::shared_ptr<TOccupIndex> index = TOccupIndex::Create();
};

TEST_F(VectorCreatorTest, TwoOverlappingStaticOccupationsMakeOneVector) {
  auto p3040 = Point("3040"), p0759 = Point("0759");
  ComPtr<IPropertyObject> rover, base;
  {
    POExecutionContext import;
    import.Init("Import", env.Get(), true);
    rover = Occupation(p3040.Get(), 0, 3570, &import);
    base = Occupation(p0759.Get(), 10, 3600, &import);
    import.Release(true, false);
  }
  const auto vectors = Vectors();
  ASSERT_EQ(vectors.size(), 1u);
  IPropertyObject* v = vectors[0].Get();
  EXPECT_EQ(GetPropertyByte(v, 46), 1);
  EXPECT_EQ(ObjectAt(v, 3).Get(), p0759.Get()) << "the base is the point whose name sorts first";
  EXPECT_EQ(ObjectAt(v, 4).Get(), p3040.Get());
  EXPECT_EQ(IPropertyObject_GetTime(v, 7), TGPSTimeNS(kDayStart + 10, 0)) << "the later start";
  EXPECT_EQ(IPropertyObject_GetTime(v, 8), TGPSTimeNS(3560, 0)) << "earlier end less later start";
  IPropertyObjectSet* group = index->GetGroup(base.Get());
  EXPECT_EQ(group->count(), 2u) << "the new occupations are indexed";
  EXPECT_EQ(index->GetGroup(rover.Get()), group);

  // A second import of the same pair adds nothing; the vector was one step.
  {
    POExecutionContext again;
    again.Init("Again", env.Get(), true);
    Occupation(Point("X").Get(), 0, 10, &again);  // a new occupation, too short for anything
    again.Release(true, false);
  }
  EXPECT_EQ(Vectors().size(), 1u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(Vectors().empty()) << "the vector went with the import that made it";
}

TEST_F(VectorCreatorTest, ShortOverlapsSamePointsAndOtherKindsMakeNothing) {
  POExecutionContext import;
  import.Init("Import", env.Get(), true);
  auto a = Point("A"), b = Point("B"), a_again = Point("A");
  Occupation(a.Get(), 0, 1000, &import);
  Occupation(b.Get(), 500, 1599, &import);      // 500 s together: below 600
  Occupation(a_again.Get(), 0, 1000, &import);  // another point of the same name
  Occupation(nullptr, 0, 1000, &import, 4);     // kinematic, without raw data
  import.Release(true, false);
  EXPECT_TRUE(Vectors().empty());
}

TEST_F(VectorCreatorTest, ReadsTheMinimumTimeAgainWhenItChanges) {
  {
    POExecutionContext edit;
    edit.Init("Options", env.Get(), true);
    SetMinTime(100, &edit);
    edit.Release(true, false);
  }
  EXPECT_EQ(static_cast<TVectorCreator*>(creator.Get())->MinTime(), 100u);
  POExecutionContext import;
  import.Init("Import", env.Get(), true);
  Occupation(Point("A").Get(), 0, 1000, &import);
  Occupation(Point("B").Get(), 500, 1599, &import);
  import.Release(true, false);
  EXPECT_EQ(Vectors().size(), 1u);
}

}  // namespace
