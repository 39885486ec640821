// Grants of a project to users and groups: binding to the collection's own
// instance by name, following it out of the collection, and the merge of
// grants when one project is inserted into another.
#include "collaboration/tests/vumo_module_fixture.h"
#include "platform/framework/execution_context.h"

namespace {

using InsertRightsFn = HRESULT (*)(IPropertyObject*, IPropertyObject*);
using RemoteClientFn = HRESULT (*)(IUnknown*);

class Rights : public VumoModuleTest {
 protected:
  // The grant is tied to its user or group by name alone, and setting its folder object is what
  // makes it show up among the project's members. Failures are recorded but do not stop the test.
  ComPtr<IPropertyObject> Grant(IPropertyObject* project, const char* name, uint32_t bits) {
    ComPtr<IPropertyObject> r = New(CLSID_RemoteUsersRights);
    EXPECT_EQ(SetText(r.Get(), kRemoteName, name), S_OK);
    EXPECT_EQ(r->set_Value_raw(kRemoteRights, &bits, sizeof bits, 0, nullptr), S_OK);
    EXPECT_EQ(r->set_Object(kRemoteFolder, project, 1, nullptr, 0), S_OK);
    return r;
  }
  // Only members of the rights class are asked for, and a project that yields no set gives an
  // empty list.
  static std::vector<YString> GrantNames(IPropertyObject* project) {
    ComPtr<IPropertyObjectSet> set;
    project->get_Members(kRemoteFolder, &CLSID_RemoteUsersRights, &set);
    std::vector<YString> names;
    for (uint32_t i = 0; set && i < set->count(); ++i) {
      ComPtr<IPropertyObject> m;
      set->get_at(i, &m);
      names.push_back(Text(m.Get(), kRemoteName));
    }
    return names;
  }
  // A failed read returns 0 and so looks like a grant without rights.
  static uint32_t Bits(IPropertyObject* r) {
    uint32_t bits = 0;
    r->get_Value_raw(kRemoteRights, &bits, 0);
    return bits;
  }
};

TEST_F(Rights, BindsToTheCollectionsInstanceOfThatNameAndKeepsTheNameWhenItGoes) {
  ComPtr<IPropertyObject> shared = Shared(CLSID_RemoteUser, "Anna");
  // This user shares the name but is never inserted into the collection, so the grant has to look
  // the name up instead of keeping the pointer it is given.
  ComPtr<IPropertyObject> copy = New(CLSID_RemoteUser);
  SetText(copy.Get(), kRemoteName, "Anna");
  ComPtr<IPropertyObject> grant = New(CLSID_RemoteUsersRights);

  ASSERT_EQ(grant->set_Object(kRemoteObject, copy.Get(), 1, nullptr, 0), S_OK);
  ComPtr<IPropertyObject> bound;
  ASSERT_EQ(grant->get_Object(kRemoteObject, &bound, 0), S_OK);
  EXPECT_EQ(bound.Get(), shared.Get());
  EXPECT_EQ(Text(grant.Get(), kRemoteName), "Anna");
  EXPECT_EQ(Text(grant.Get(), kRemoteObject), "Anna") << "the object reads as its name";

  ASSERT_EQ(Collection(CLSID_RemoteUser)->erase(shared.Get(), 1, nullptr), S_OK);
  // The old pointer is dropped first, so the null found below comes from the call. A grant whose
  // user is gone still answers S_OK.
  bound.Reset();
  ASSERT_EQ(grant->get_Object(kRemoteObject, &bound, 0), S_OK);
  EXPECT_EQ(bound.Get(), nullptr);
  EXPECT_EQ(Text(grant.Get(), kRemoteName), "Anna") << "a later user of that name can take the grant over";
}

TEST_F(Rights, BindingToAGroupAnUnknownNameOrAnotherClass) {
  ComPtr<IPropertyObject> group = Shared(CLSID_RemoteUsersGroup, "Field crew");
  ComPtr<IPropertyObject> grant = New(CLSID_RemoteUsersRights);
  ASSERT_EQ(grant->set_Object(kRemoteObject, group.Get(), 1, nullptr, 0), S_OK);
  EXPECT_EQ(Text(grant.Get(), kRemoteName), "Field crew");

  ComPtr<IPropertyObject> stranger = New(CLSID_RemoteUser);
  SetText(stranger.Get(), kRemoteName, "Nobody");
  // S_FALSE is a success code: no user or group in the collections has this name, so nothing is
  // bound, but the name is kept.
  EXPECT_EQ(grant->set_Object(kRemoteObject, stranger.Get(), 1, nullptr, 0), S_FALSE);
  ComPtr<IPropertyObject> bound;
  grant->get_Object(kRemoteObject, &bound, 0);
  EXPECT_EQ(bound.Get(), nullptr);
  EXPECT_EQ(Text(grant.Get(), kRemoteName), "Nobody");

  ComPtr<IPropertyObject> project = New(CLSID_HostProject);
  // An object of another class is refused, yet the call is not without effect: the name "Nobody"
  // from the step before is cleared.
  EXPECT_EQ(grant->set_Object(kRemoteObject, project.Get(), 1, nullptr, 0), E_FAIL);
  EXPECT_EQ(Text(grant.Get(), kRemoteName), "");
}

TEST_F(Rights, MergeOrsSameNamedGrantsAndMovesTheOthers) {
  auto insert = Export<InsertRightsFn>("InsertRightsOfUsers");
  ASSERT_NE(insert, nullptr);
  ComPtr<IPropertyObject> target = New(CLSID_HostProject);
  ComPtr<IPropertyObject> source = New(CLSID_HostProject);
  // Anna is granted on both sides, so her bits combine to 1 | 4 = 5 in the target's own grant.
  // Field exists only in the source, so that grant object itself changes projects.
  ComPtr<IPropertyObject> kept = Grant(target.Get(), "Anna", 1);
  ComPtr<IPropertyObject> merged = Grant(source.Get(), "Anna", 4);
  ComPtr<IPropertyObject> moved = Grant(source.Get(), "Field", 2);

  POExecutionContext ctx;
  // The context has to be open before the merge, or the move could not be taken back at the end of
  // the test.
  ASSERT_EQ(ctx.Init("Merge", env_.Get(), true), S_OK);
  EXPECT_EQ(insert(target.Get(), source.Get()), S_OK);
  EXPECT_EQ(Bits(kept.Get()), 5u);
  EXPECT_EQ(GrantNames(target.Get()), (std::vector<YString>{"Anna", "Field"}));
  EXPECT_TRUE(GrantNames(source.Get()).empty());
  ComPtr<IPropertyObject> folder;
  merged->get_Object(kRemoteFolder, &folder, 0);
  EXPECT_EQ(folder.Get(), nullptr) << "the merged grant belongs to neither project";

  // The move of the new grant is part of the merge's undo; the OR is not.
  ctx.Release(false, false);
  EXPECT_EQ(GrantNames(target.Get()), (std::vector<YString>{"Anna"}));
}

TEST_F(Rights, MergeOfAProjectWithoutGrantsChangesNothing) {
  auto insert = Export<InsertRightsFn>("InsertRightsOfUsers");
  ASSERT_NE(insert, nullptr);
  ComPtr<IPropertyObject> target = New(CLSID_HostProject);
  ComPtr<IPropertyObject> source = New(CLSID_HostProject);
  ComPtr<IPropertyObject> kept = Grant(target.Get(), "Anna", 1);
  // No execution context is opened here; with nothing to merge the call still answers S_OK.
  EXPECT_EQ(insert(target.Get(), source.Get()), S_OK);
  EXPECT_EQ(GrantNames(target.Get()), (std::vector<YString>{"Anna"}));
  EXPECT_EQ(Bits(kept.Get()), 1u);
}

TEST_F(Rights, RemoteClientIsNotStartedWithoutAConnection) {
  auto started = Export<RemoteClientFn>("IsRemoteClientStarted");
  ASSERT_NE(started, nullptr);
  // A missing environment is an error, while a valid one without a connection gives S_FALSE.
  // SUCCEEDED would accept S_FALSE as well, so the exact codes are compared.
  EXPECT_EQ(started(nullptr), E_INVALIDARG);
  EXPECT_EQ(started(env_.Get()), S_FALSE);
}

}  // namespace
