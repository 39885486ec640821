// Users and groups as other modules see them: names checked against one
// shared name space, the membership relation kept on both sides, and the
// group's posts about its members.
#include "collaboration/tests/vumo_module_fixture.h"

namespace {

using UsersAndGroups = VumoModuleTest;

TEST_F(UsersAndGroups, UserNamesAreAsciiLettersAndDigitsAndFreeInBothCollections) {
  Shared(CLSID_RemoteUser, "Anna");
  Shared(CLSID_RemoteUsersGroup, "Field");
  // The user stays outside the collection, and IsValidValue only judges a name without setting it,
  // so the cases do not influence each other.
  ComPtr<IPropertyObject> user = New(CLSID_RemoteUser);
  struct Case {
    const char* name;
    HRESULT expected;
  } cases[] = {
      {"Surveyor7", S_OK},
      {"", KV_E_NAME_EMPTY},
      {"Jan Kowal", KV_E_NAME_NOT_ALPHANUMERIC},
      {"jan_kowal", KV_E_NAME_NOT_ALPHANUMERIC},
      {"J\xC3\xA9r\xC3\xB4me", KV_E_NAME_NOT_ALPHANUMERIC},
      {"Anna", KV_E_NAME_IN_USE},
      {"Field", KV_E_NAME_IN_USE},
      {"anna", S_OK},  // names compare case-sensitively
  };
  // The two taken names come from different collections, Anna from the users and Field from the
  // groups, and both are refused. The accented name fails because its letters are not ASCII, and
  // the empty one has a code of its own.
  for (const Case& c : cases)
    EXPECT_EQ(user->IsValidValue(kRemoteName, TBinValue<YString>(c.name), 0), c.expected) << c.name;
  // A full name may contain spaces, unlike the name, but it may not be empty either.
  EXPECT_EQ(user->IsValidValue(kRemoteFullName, TBinValue<YString>(""), 0), KV_E_NAME_EMPTY);
  EXPECT_EQ(user->IsValidValue(kRemoteFullName, TBinValue<YString>("Anna Nowak"), 0), S_OK);
}

TEST_F(UsersAndGroups, GroupNamesTakeAnyCharactersButNotATakenName) {
  Shared(CLSID_RemoteUser, "Anna");
  Shared(CLSID_RemoteUsersGroup, "Field crew");
  // Spaces, commas and other punctuation pass for a group, but the name of a user blocks it just
  // as the name of another group does.
  ComPtr<IPropertyObject> group = New(CLSID_RemoteUsersGroup);
  struct Case {
    const char* name;
    HRESULT expected;
  } cases[] = {
      {"Office, 2nd floor!", S_OK},
      {"", KV_E_NAME_EMPTY},
      {"Anna", KV_E_NAME_IN_USE},
      {"Field crew", KV_E_NAME_IN_USE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(group->IsValidValue(kRemoteName, TBinValue<YString>(c.name), 0), c.expected) << c.name;
}

TEST_F(UsersAndGroups, NameIsFlaggedSharedOnlyWhileInItsCollection) {
  ComPtr<IPropertyObject> user = New(CLSID_RemoteUser);
  ComPtr<IPropertyObject> group = New(CLSID_RemoteUsersGroup);
  // Masking with the one flag keeps the check independent of any other flags the value carries.
  EXPECT_EQ(user->get_value_flags(kRemoteName) & kValueFlagShared, 0u);
  EXPECT_EQ(group->get_value_flags(kRemoteName) & kValueFlagShared, 0u);
  ASSERT_EQ(Collection(CLSID_RemoteUser)->insert(user.Get(), 1, nullptr, -1), S_OK);
  ASSERT_EQ(Collection(CLSID_RemoteUsersGroup)->insert(group.Get(), 1, nullptr, -1), S_OK);
  EXPECT_EQ(user->get_value_flags(kRemoteName) & kValueFlagShared, kValueFlagShared);
  EXPECT_EQ(group->get_value_flags(kRemoteName) & kValueFlagShared, kValueFlagShared);
  // Being in the collection flags the name only; the description of the same user stays unflagged.
  EXPECT_EQ(user->get_value_flags(kRemoteDescription) & kValueFlagShared, 0u);
}

TEST_F(UsersAndGroups, PasswordReadsBackAsTyped) {
  ComPtr<IPropertyObject> user = New(CLSID_RemoteUser);
  ASSERT_EQ(SetText(user.Get(), kRemotePassword, "s3cret pass"), S_OK);
  EXPECT_EQ(Text(user.Get(), kRemotePassword), "s3cret pass");
  // The start value 7 makes sure that the 0 found afterwards was written by the call.
  uint32_t handle = 7;
  EXPECT_EQ(user->get_Handle(&handle), S_OK);
  EXPECT_EQ(handle, 0u) << "users have no object handle";
}

TEST_F(UsersAndGroups, MembershipShowsOnBothSides) {
  ComPtr<IPropertyObject> user = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> group = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObjectSet> groups_of_user, users_of_group;
  // Both sets are fetched before anything is joined, so the checks below also show that a set
  // already held follows later changes.
  ASSERT_EQ(user->get_Members(kRemoteMembership, nullptr, &groups_of_user), S_OK);
  ASSERT_EQ(group->get_Members(kRemoteMembership, nullptr, &users_of_group), S_OK);

  // The link is made from the user's side and read from the group's, then cut from the group's
  // side and read from the user's. Each direction is therefore both written and observed.
  ASSERT_EQ(groups_of_user->insert(group.Get(), 1, nullptr, -1), S_OK);
  EXPECT_EQ(users_of_group->contains(user.Get()), S_OK);
  ASSERT_EQ(users_of_group->erase(user.Get(), 1, nullptr), S_OK);
  // S_FALSE means not contained, and it is a success code, so it is compared exactly.
  EXPECT_EQ(groups_of_user->contains(group.Get()), S_FALSE);
  EXPECT_EQ(groups_of_user->count(), 0u);
}

TEST_F(UsersAndGroups, GroupPostsWhenAMemberJoinsChangesAndLeaves) {
  ComPtr<IPropertyObject> user = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> other = Shared(CLSID_RemoteUser, "Bert");
  ComPtr<IPropertyObject> group = Shared(CLSID_RemoteUsersGroup, "Field");
  // The recorder is declared before the events object that points to it, so it is destroyed after
  // it.
  PostRecorder recorder;
  TPropertyObjectEventsImpl events(&recorder);
  ComPtr<IPropertyObjectSet> groups = Collection(CLSID_RemoteUsersGroup);
  // The listener sits on the collection of groups, not on the single group, so the posts of a
  // group have to arrive there as well.
  ASSERT_EQ(events.Attach(groups.Get()), S_OK);

  ComPtr<IPropertyObjectSet> groups_of_user, users_of_group;
  user->get_Members(kRemoteMembership, nullptr, &groups_of_user);
  group->get_Members(kRemoteMembership, nullptr, &users_of_group);
  ASSERT_EQ(groups_of_user->insert(group.Get(), 1, nullptr, -1), S_OK);
  ASSERT_EQ(SetText(user.Get(), kRemoteName, "Anna2"), S_OK);
  ASSERT_EQ(SetText(user.Get(), kRemoteDescription, "surveyor"), S_OK);  // not the name: no post
  ASSERT_EQ(SetText(other.Get(), kRemoteName, "Bert2"), S_OK);           // not a member: no post
  ASSERT_EQ(users_of_group->erase(user.Get(), 1, nullptr), S_OK);
  events.DetachAll();

  std::vector<int32_t> group_posts;
  // The collection delivers other posts too, so only actions between joined and changed are kept.
  // This relies on the three member actions being numbered as one range with nothing else in it.
  for (size_t i = 0; i < recorder.actions.size(); ++i)
    if (recorder.actions[i] >= kActionMemberJoined && recorder.actions[i] <= kActionMemberChanged)
      group_posts.push_back(recorder.actions[i]);
  // Five changes give exactly three posts in this order: the join, the new name of the member, and
  // the leaving.
  EXPECT_EQ(group_posts, (std::vector<int32_t>{kActionMemberJoined, kActionMemberChanged, kActionMemberLeft}));
}

TEST_F(UsersAndGroups, DestroyedMemberLeavesTheGroupWithAPost) {
  ComPtr<IPropertyObject> user = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> group = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObjectSet> users_of_group;
  group->get_Members(kRemoteMembership, nullptr, &users_of_group);
  // The user joins before the listener is attached, so the recorder sees only what the destruction
  // causes.
  ASSERT_EQ(users_of_group->insert(user.Get(), 1, nullptr, -1), S_OK);
  PostRecorder recorder;
  TPropertyObjectEventsImpl events(&recorder);
  ASSERT_EQ(events.Attach(group.Get()), S_OK);
  // The test still holds a pointer to the user, so it is the explicit destruction, not the release
  // of the last reference, that ends the membership.
  ASSERT_EQ(user->DestroyObject(1, nullptr), S_OK);
  events.DetachAll();
  EXPECT_EQ(users_of_group->count(), 0u);
  // Destruction may bring other posts with it, so the leaving is searched for and not expected at
  // a fixed place.
  EXPECT_NE(std::find(recorder.actions.begin(), recorder.actions.end(), kActionMemberLeft), recorder.actions.end());
}

TEST_F(UsersAndGroups, ClassesAreRegisteredAndServedByClassId) {
  for (REFCLSID clsid : {CLSID_RemoteUser, CLSID_RemoteUsersGroup, CLSID_RemoteUsersRights}) {
    ComPtr<IPropertyObjectFactory> factory;
    ASSERT_EQ(KVCoGetClassObject(clsid, &factory, env_.Get()), S_OK);
    ComPtr<IKorvelToolsClassCategory> categories;
    // The categories are asked of the factory itself, so every one of the three classes must serve
    // this interface next to its factory interface.
    ASSERT_EQ(factory->QueryInterface(IID_OF(IKorvelToolsClassCategory), categories.AsVoidOut()), S_OK);
    EXPECT_EQ(categories->IsOfCategory(CATID_KorvelClass), S_OK);
    EXPECT_EQ(categories->IsOfCategory(CATID_KorvelObject), S_OK);
  }
  ComPtr<IPropertyObjectFactory> users;
  ASSERT_EQ(KVCoGetClassObject(CLSID_RemoteUser, &users, env_.Get()), S_OK);
  EXPECT_EQ(users->get_name(), "RemoteUser");
  ComPtr<IPropertyObjectSetHolder> holder;
  ASSERT_EQ(users->QueryInterface(IID_OF(IPropertyObjectSetHolder), holder.AsVoidOut()), S_OK);
  // A null target is answered with an error code and must not crash.
  EXPECT_EQ(holder->GetObjectSet(nullptr), E_POINTER);
  ComPtr<IPropertyObjectSet> held;
  ASSERT_EQ(holder->GetObjectSet(&held), S_OK);
  // The pointers are compared, not the contents: the factory must hand out the very set that the
  // class collection lookup returns.
  EXPECT_EQ(held.Get(), Collection(CLSID_RemoteUser).Get());
}

}  // namespace
