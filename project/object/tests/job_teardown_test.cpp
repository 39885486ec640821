// Destroying a job with everything it owns, whatever the job's selection
// holds: each owned object goes once, selected or not, nested or not, and
// objects of another job that the selection holds stay.
#include <string>
#include <vector>

#include "platform/framework/commands/selection_source.h"
#include "platform/framework/map_object.h"
#include "platform/framework/object_sets.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

class JobTeardown : public ProjectModuleTest {
 protected:
  static bool Destroyed(IPropertyObject* object) { return object->GetMapObject()->IsDestroyed(); }
};

TEST_F(JobTeardown, EveryOwnedObjectGoesWhateverTheSelectionHolds) {
  // The selection as indexes into the objects made below: 0-4 are the
  // job's points, 5 its layer, 6 a point owned by point 1, 7 another job's
  // point.
  const std::vector<std::vector<int>> selections = {
      {}, {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {3, 0, 5, 4}, {6, 1}, {1, 6}, {7, 2}, {0, 1, 2, 3, 4, 5, 6, 7},
  };
  for (const std::vector<int>& selected : selections) {
    ComPtr<IPropertyObject> job = NewProject();
    ComPtr<IPropertyObject> other_job = NewProject();
    std::vector<ComPtr<IPropertyObject>> objects;
    for (int i = 0; i < 5; ++i)
      objects.push_back(NewOwned(CLSID_HostPoint, job.Get(), ("P" + std::to_string(i)).c_str()));
    objects.push_back(NewOwned(CLSID_HostLayer, job.Get(), "Roads"));
    objects.push_back(NewOwned(CLSID_HostPoint, objects[1].Get(), "nested"));
    objects.push_back(NewOwned(CLSID_HostPoint, other_job.Get(), "elsewhere"));

    ComPtr<IPropertyObjectSet> set;
    ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &set), S_OK);
    for (int index : selected) ASSERT_EQ(set->insert(objects[index].Get(), 0, nullptr, -1), S_OK);
    ComPtr<IPropertyObjectSelectionSource> source = As<IPropertyObjectSelectionSource>(job.Get());
    ASSERT_TRUE(source);
    ASSERT_EQ(source->UpdateSelection(env_.Get(), set.Get(), kSelectReplace, 0, 0), S_OK);

    DestroyWithOwned(job.Get());
    const std::string which = "selected " + testing::PrintToString(selected);
    EXPECT_TRUE(Destroyed(job.Get())) << which;
    for (size_t i = 0; i + 1 < objects.size(); ++i)
      EXPECT_TRUE(Destroyed(objects[i].Get())) << which << ", object " << i;
    EXPECT_FALSE(Destroyed(objects.back().Get())) << which << ": another job's point stays";
    ComPtr<IPropertyObject> owner;
    objects.back()->get_Object(50, &owner, 0);
    EXPECT_EQ(owner.Get(), other_job.Get()) << which;
  }
}

}  // namespace
