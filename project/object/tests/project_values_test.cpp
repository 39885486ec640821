// The job's own values, its sheet rules and the handles it answers for.
#include <chrono>

#include "platform/framework/propclass/property_sheet.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

uint32_t GpsNow() {
  const int64_t unix_now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The fixed offset is the whole conversion, with no leap seconds added: Unix second 315964900
  // becomes 100. The same reckoning must be used by the project for the range check on its date to
  // hold.
  return static_cast<uint32_t>(unix_now - 315964800);
}

using ProjectValues = ProjectModuleTest;

TEST_F(ProjectValues, ANewProjectStartsEmptyWithItsOwnGridToGround) {
  // The date is taken from the clock while the project is made, so it cannot be compared with one
  // value. The readings before and after enclose it, both ends included.
  const uint32_t before = GpsNow();
  ComPtr<IPropertyObject> project = NewProject();
  const uint32_t after = GpsNow();
  ASSERT_TRUE(project);
  EXPECT_EQ(Text(project.Get(), kJobComment), "");
  EXPECT_EQ(Text(project.Get(), kJobSurveyor), "");
  TBinValue<TGPSTime> date;
  ASSERT_EQ(project->get_Value(kJobDate, &date, 0), S_OK);
  EXPECT_GE(date.Get().Seconds(), before);
  EXPECT_LE(date.Get().Seconds(), after);
  // The variable starts at 7 so that a 0 afterwards must have been written by the call. The same
  // trick is used for the next value.
  TBinValue<unsigned long> server_type(7u);
  ASSERT_EQ(project->get_Value(kJobServerType, &server_type, 0), S_OK);
  EXPECT_EQ(server_type.Get(), 0u);
  TBinValue<unsigned short> need_update(uint16_t{7});
  ASSERT_EQ(project->get_Value(kJobNeedUpdate, &need_update, 0), S_OK);
  EXPECT_EQ(need_update.Get(), 0u);
  ComPtr<IPropertyObjectSet> disabled;
  ASSERT_EQ(project->get_Members(kJobDisabled, nullptr, &disabled), S_OK);
  EXPECT_EQ(disabled->count(), 0u);
  ComPtr<IPropertyObject> grid_to_ground = Object(project.Get(), kJobGridToGround);
  ASSERT_TRUE(grid_to_ground);
  EXPECT_EQ(grid_to_ground->is_GUID(CLSID_HostGridToGround), S_OK);
  EXPECT_FALSE(Object(project.Get(), kJobLocalization));
  // is_GUID also answers for the host classes the project builds on, not just for its own class
  // id.
  EXPECT_EQ(project->is_GUID(CLSID_HostJob), S_OK);
  EXPECT_EQ(project->is_GUID(CLSID_HostFileObject), S_OK);
}

TEST_F(ProjectValues, ACommentNoticeGoesOutOnlyForARealChangeCaseIncluded) {
  ComPtr<IPropertyObject> project = NewProject();
  PostLog log;
  Listening listening(project.Get(), &log);
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Survey"), S_OK);
  // Writing the same text again succeeds but sends nothing, so the count after two writes is still
  // 1.
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Survey"), S_OK);
  EXPECT_EQ(log.Count(kJobComment), 1);
  // Only the case of one letter differs. That counts as a change, so the second notice goes out
  // and the new spelling is stored.
  ASSERT_EQ(SetText(project.Get(), kJobComment, "survey"), S_OK);
  EXPECT_EQ(log.Count(kJobComment), 2);
  EXPECT_EQ(Text(project.Get(), kJobComment), "survey");
}

TEST_F(ProjectValues, ObjectsAreEnabledUntilDisabledAndAgainAfter) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> point = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  ComPtr<IObjectEnabler> enabler = As<IObjectEnabler>(project.Get());
  ASSERT_TRUE(enabler);
  // An object nobody has spoken about counts as enabled. No entry has to be made for it first.
  EXPECT_EQ(enabler->get_EnableObject(point.Get()), S_OK);
  EXPECT_EQ(enabler->set_EnableObject(point.Get(), 0), S_OK);
  // Disabled is answered with S_FALSE, which is a success code. A caller has to compare with S_OK,
  // as SUCCEEDED would hold for both answers.
  EXPECT_EQ(enabler->get_EnableObject(point.Get()), S_FALSE);
  ComPtr<IPropertyObjectSet> disabled;
  ASSERT_EQ(project->get_Members(kJobDisabled, nullptr, &disabled), S_OK);
  // The answers of the enabler and the job's disabled set go together: disabling the point has put
  // it in the set.
  EXPECT_EQ(disabled->contains(point.Get()), S_OK);
  EXPECT_EQ(enabler->set_EnableObject(point.Get(), 1), S_OK);
  EXPECT_EQ(enabler->get_EnableObject(point.Get()), S_OK);
}

TEST_F(ProjectValues, TheJobTypeIsMarkedOnceObjectHandlesWereGivenOut) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> point = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  // Read before any handle exists, so that the change of this bit further down can only come from
  // the request in between.
  EXPECT_EQ(project->get_value_flags(kJobServerType) & 0x80u, 0u);
  uint32_t handle = 0;
  ASSERT_EQ(As<IObjectHandleMap>(project.Get())->GetHandleByObject(point.Get(), 1, 0, &handle), S_OK);
  // Object handles begin at 1, as 0 stands for the project itself.
  EXPECT_EQ(handle, 1u);
  EXPECT_NE(project->get_value_flags(kJobServerType) & 0x80u, 0u);
  // The framework's bits 0x00E00000 never show, nor bit 4 of the grid-to-ground.
  EXPECT_EQ(project->get_value_flags(kJobGridToGround) & 0x00E00004u, 0u);
}

TEST_F(ProjectValues, TheLocalizationIsAlwaysCalledLocalization) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> other = New(CLSID_HostLocalization);
  ASSERT_EQ(SetText(other.Get(), 1, "Site"), S_OK);
  ASSERT_EQ(project->set_Object(kJobLocalization, other.Get(), 1, nullptr, -1), S_OK);
  // The job keeps the very object it was given and no copy, so the renaming is visible to everyone
  // who holds that object.
  EXPECT_EQ(Object(project.Get(), kJobLocalization).Get(), other.Get());
  EXPECT_EQ(Text(other.Get(), 1), "Localization");

  ComPtr<IPropertyObject> named = New(CLSID_HostLocalization);
  // This one has the right name before it is set, and the listeners start only afterwards, so
  // their logs hold nothing from the preparation.
  ASSERT_EQ(SetText(named.Get(), 1, "Localization"), S_OK);
  PostLog log;
  Listening listening(named.Get(), &log);
  PostLog project_log;
  Listening project_listening(project.Get(), &project_log);
  ASSERT_EQ(project->set_Object(kJobLocalization, named.Get(), 1, nullptr, -1), S_OK);
  EXPECT_EQ(log.Count(1), 0);  // already named so: not written
  EXPECT_EQ(project_log.Count(kJobLocalization), 1);  // one notice, not one per layer
  EXPECT_EQ(Object(project.Get(), kJobLocalization).Get(), named.Get());
}

TEST_F(ProjectValues, TheJobsGridToGroundTakesTheValuesOfWhatIsSet) {
  ComPtr<IPropertyObject> project = NewProject();
  // Fetched before the change, so that the later comparison can show whether the object was
  // replaced or only filled.
  ComPtr<IPropertyObject> own = Object(project.Get(), kJobGridToGround);
  ComPtr<IPropertyObject> given = New(CLSID_HostGridToGround);
  ASSERT_EQ(SetText(given.Get(), 14, "scale 1.0002"), S_OK);
  ASSERT_EQ(project->set_Object(kJobGridToGround, given.Get(), 1, nullptr, -1), S_OK);
  // Unlike the localization, the given object is not stored. The job's own one stays in place and
  // takes over the values, so pointers to it remain good.
  EXPECT_EQ(Object(project.Get(), kJobGridToGround).Get(), own.Get());
  EXPECT_EQ(Text(own.Get(), 14), "scale 1.0002");
}

TEST_F(ProjectValues, AnObjectOfAnotherClassIsStoredAsANewGridToGroundCopy) {
  ComPtr<IPropertyObject> project = NewProject();
  // The job's own grid-to-ground has to go first. While it exists, a set could fill it, and no new
  // object would show.
  ASSERT_EQ(project->set_Object(kJobGridToGround, nullptr, 1, nullptr, -1), S_OK);
  EXPECT_FALSE(Object(project.Get(), kJobGridToGround));
  ComPtr<IPropertyObject> ground = New(CLSID_HostGroundSystem);
  ASSERT_EQ(SetText(ground.Get(), 1, "Ground"), S_OK);
  ASSERT_EQ(project->set_Object(kJobGridToGround, ground.Get(), 1, nullptr, -1), S_OK);
  ComPtr<IPropertyObject> stored = Object(project.Get(), kJobGridToGround);
  ASSERT_TRUE(stored);
  // The stored object differs in identity and in class from the given one. It takes over the name
  // and is owned by the project.
  EXPECT_NE(stored.Get(), ground.Get());
  EXPECT_EQ(stored->is_GUID(CLSID_HostGridToGround), S_OK);
  EXPECT_EQ(Text(stored.Get(), 1), "Ground");
  EXPECT_EQ(Object(stored.Get(), 50).Get(), project.Get());
  // The project made this object itself, so it is not yet in the list that TearDown works through.
  made_.push_back(stored);
}

TEST_F(ProjectValues, ACoordinateSystemPostBringsTheDatumOnlyInsideAContext) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> datum = New(CLSID_HostDatum);
  ASSERT_EQ(SetText(datum.Get(), 1, "NAD83"), S_OK);
  ComPtr<IPropertyObject> grid = New(CLSID_HostGridSystem);
  ASSERT_EQ(SetText(grid.Get(), 1, "UTM 33"), S_OK);
  ASSERT_EQ(grid->set_Object(29, datum.Get(), 0, nullptr, -1), S_OK);
  // Set with 0 for the notice, so no post goes out here and the only ones are those the test sends
  // itself.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, grid.Get(), 0, nullptr, -1), S_OK);

  ASSERT_EQ(project->SendPost(kPostCoordinateSystem, 0, 0, nullptr, 0), S_OK);
  // The post is accepted outside a context, but the datum of the job is not touched.
  EXPECT_NE(Object(project.Get(), kJobDatum).Get(), datum.Get());

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Coordinate system", env_.Get(), true), S_OK);
  // Nothing but the open context differs from the first attempt. Now the datum of the grid system
  // becomes that of the job, as the very same object.
  ASSERT_EQ(project->SendPost(kPostCoordinateSystem, 0, 0, nullptr, 0), S_OK);
  EXPECT_EQ(Object(project.Get(), kJobDatum).Get(), datum.Get());
  ctx.Close();
  ctx.Release(true, false);
}

TEST_F(ProjectValues, ChangingTheCoordinateSystemInAContextBringsItsDatum) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> datum = New(CLSID_HostDatum);
  ASSERT_EQ(SetText(datum.Get(), 1, "NAD83"), S_OK);
  ComPtr<IPropertyObject> grid = New(CLSID_HostGridSystem);
  ASSERT_EQ(SetText(grid.Get(), 1, "UTM 33"), S_OK);
  ASSERT_EQ(grid->set_Object(kJobDatum, datum.Get(), 0, nullptr, -1), S_OK);
  ComPtr<IPropertyObject> datum_only = New(CLSID_HostGridSystem);
  ASSERT_EQ(SetText(datum_only.Get(), 1, "Geographic"), S_OK);
  const uint8_t yes = 1;
  // Marks the system as one that is only a datum. It still carries the same datum object as the
  // other, so just this mark can explain a different outcome.
  ASSERT_EQ(datum_only->set_Value_raw(kGridDatumOnly, &yes, 0, 0, nullptr), S_OK);
  ASSERT_EQ(datum_only->set_Object(kJobDatum, datum.Get(), 0, nullptr, -1), S_OK);

  // Outside any context the change alone is made.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, grid.Get(), 1, nullptr, -1), S_OK);
  EXPECT_NE(Object(project.Get(), kJobDatum).Get(), datum.Get());
  // Clearing the system makes each of the following sets a real change.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, nullptr, 1, nullptr, -1), S_OK);

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Coordinate system", env_.Get(), true), S_OK);
  // A system that is only a datum brings nothing.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, datum_only.Get(), 1, &ctx, -1), S_OK);
  EXPECT_NE(Object(project.Get(), kJobDatum).Get(), datum.Get());
  // Without notice no post goes out, so nothing follows either.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, grid.Get(), 0, &ctx, -1), S_OK);
  EXPECT_NE(Object(project.Get(), kJobDatum).Get(), datum.Get());
  // Cleared again without notice, as the grid is already stored. Setting it a second time would
  // otherwise be no change.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, nullptr, 0, &ctx, -1), S_OK);
  // Here all conditions meet: a real change, a notice, a context and a system that is more than a
  // datum. The steps before leave out one of them at a time.
  ASSERT_EQ(project->set_Object(kJobCoordinateSystem, grid.Get(), 1, &ctx, -1), S_OK);
  EXPECT_EQ(Object(project.Get(), kJobDatum).Get(), datum.Get());
  ctx.Close();
  ctx.Release(true, false);
}

TEST_F(ProjectValues, TheSheetListsTheJobsEntriesWhoeverServesThem) {
  ComPtr<IPropertyObject> project = NewProject();
  std::vector<int32_t> ids, general;
  // The entries are taken from the factory, so this is the list for the class. Whether one object
  // serves an entry is asked separately below.
  for (const TPropertySheetEntry& e : GetPropertySheet(project->GetMapFactory())) {
    ids.push_back(e.id);
    if (e.section.GetCaption() == "General") general.push_back(e.id);
  }
  // By order number: 1300 plus the id.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 9, 12, 16, 20, 28, 29, 30, 31, 32, 33, 61, 98}));
  EXPECT_EQ(general, (std::vector<int32_t>{9, 12, 16, 61}));
  // The job's values (through the job base object) and the sheet-only
  // coordinator may be shown for the project.
  for (int32_t id : {16, 28, 29, 30, 98}) EXPECT_TRUE(ServesSheetProperty(project.Get(), id)) << id;
  EXPECT_FALSE(ServesSheetProperty(project.Get(), 9999));
}

TEST_F(ProjectValues, TheProjectAnswersForItsOwnHandle) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IObjectHandleMap> handles = As<IObjectHandleMap>(project.Get());
  ComPtr<IPropertyObject> found;
  // Handle 0 leads to the project without any handle having been given out.
  ASSERT_EQ(handles->GetObjectByHandle(0, &found), S_OK);
  EXPECT_EQ(found.Get(), project.Get());

  uint32_t first = 0, second = 0;
  ASSERT_EQ(handles->GetHandleByObject(project.Get(), 1, 0, &first), S_OK);
  ASSERT_EQ(handles->GetHandleByObject(project.Get(), 1, 0, &second), S_OK);
  EXPECT_EQ(second, first + 1);  // nothing stored: a fresh handle each time
  // Starts at 9 to show that the refusal also writes 0 and does not leave the old number standing.
  uint32_t none = 9;
  EXPECT_EQ(handles->GetHandleByObject(project.Get(), 0, 0, &none), S_FALSE);
  EXPECT_EQ(none, 0u);

  uint32_t assigned = 0;
  // With the last flag set the handle is stored with the project. The next request returns the
  // same number, and the handle can be looked up.
  ASSERT_EQ(handles->GetHandleByObject(project.Get(), 1, 1, &assigned), S_OK);
  uint32_t again = 0;
  EXPECT_EQ(handles->GetHandleByObject(project.Get(), 1, 1, &again), S_OK);
  EXPECT_EQ(again, assigned);
  // Dropped so that the comparison below cannot succeed with the pointer left from the lookup of
  // handle 0.
  found.Reset();
  ASSERT_EQ(handles->GetObjectByHandle(assigned, &found), S_OK);
  EXPECT_EQ(found.Get(), project.Get());
  // Only a few handles have been given out so far, so a number 100 higher belongs to nothing and
  // has to fail.
  EXPECT_TRUE(FAILED(handles->GetObjectByHandle(assigned + 100, &found)));
}

TEST_F(ProjectValues, TheEnvironmentIsKeptAndANullOneRefused) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IKorvelToolsProject> file = As<IKorvelToolsProject>(project.Get());
  ComPtr<IUnknown> env;
  // The project was made with env_, but that does not count as its environment. Until
  // SetEnvironment is called the answer is S_FALSE with a null pointer.
  EXPECT_EQ(file->GetEnvironment(&env), S_FALSE);
  EXPECT_FALSE(env);
  EXPECT_EQ(file->SetEnvironment(nullptr), E_POINTER);
  ASSERT_EQ(file->SetEnvironment(env_.Get()), S_OK);
  ASSERT_EQ(file->GetEnvironment(&env), S_OK);
  EXPECT_EQ(env.Get(), env_.Get());
}

}  // namespace
