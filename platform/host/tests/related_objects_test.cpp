/*
 * Checks that relation queries on a small survey job return the objects linked to a given one,
 * that job members can be asked for from an object inside the job, and that options and the main
 * window follow their environment. The fixture builds the job by setting links between objects,
 * and Run puts a query's answer into a set and lists it in order. Answers are compared by pointer
 * with the fixture's members, so another object of the right class does not pass.
 */
#include "platform/host/related_objects.h"

#include "platform/framework/object_environment.h"
#include "platform/framework/object_sets.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace {

// A small job: two points, a total-station set-up on P1 with one shot to
// P2, a GPS occupation on each point and the vector between them, a level
// run over both points and a line through them.
struct RelatedObjectsTest : HostModelTest {
  RelatedObjectsTest() {
    job = New(CLSID_HostProject);
    p1 = Owned(CLSID_HostPoint, "P1");
    p2 = Owned(CLSID_HostPoint, "P2");
    setup = Owned(CLSID_HostTsOccupation);
    setup->set_Object(2, p1.Get(), 0, nullptr, -1);
    shot = Owned(CLSID_HostTsObservation);
    // The shot is linked to its set-up and to its target P2, but not to P1, so the query for P1's
    // shots has to go through the set-up to find it.
    shot->set_Object(23, setup.Get(), 0, nullptr, -1);
    shot->set_Object(2, p2.Get(), 0, nullptr, -1);
    g1 = Owned(CLSID_HostGpsOccupation);
    g1->set_Object(2, p1.Get(), 0, nullptr, -1);
    g2 = Owned(CLSID_HostGpsOccupation);
    g2->set_Object(2, p2.Get(), 0, nullptr, -1);
    vector = Owned(CLSID_HostGpsObservation);
    Insert(vector.Get(), 55, g1.Get());
    Insert(vector.Get(), 56, g2.Get());
    vector->set_Object(3, p1.Get(), 0, nullptr, -1);
    vector->set_Object(4, p2.Get(), 0, nullptr, -1);
    run = Owned(CLSID_HostLevelRun);
    // Three readings over two points: the run comes back to P1, so a query that kept duplicates
    // would give three points.
    for (IPropertyObject* point : {p1.Get(), p2.Get(), p1.Get()}) {
      ComPtr<IPropertyObject> reading = Owned(CLSID_HostLevelObservation);
      reading->set_Object(23, run.Get(), 0, nullptr, -1);
      reading->set_Object(2, point, 0, nullptr, -1);
    }
    line = Owned(CLSID_HostLine);
    // P2 comes first, opposite to the order of creation, so the line's result shows that the order
    // of its vertices is followed.
    for (IPropertyObject* point : {p2.Get(), p1.Get()}) {
      ComPtr<IPropertyObject> vertex = New(CLSID_HostLineVertex);
      vertex->set_Object(30, line.Get(), 0, nullptr, -1);
      vertex->set_Object(55, point, 0, nullptr, -1);
    }
  }
  ComPtr<IPropertyObject> Owned(REFCLSID clsid, const char* name = nullptr) {
    ComPtr<IPropertyObject> o = New(clsid);
    if (o && name != nullptr) o->set_Value(1, Text(name), 0, 0, nullptr);
    if (o) o->set_Object(50, job.Get(), 0, nullptr, -1);
    return o;
  }
  // Returns void so that ASSERT can be used, which a constructor does not allow. A failure ends
  // this call only; the constructor goes on.
  static void Insert(IPropertyObject* object, int32_t id, IPropertyObject* member) {
    ComPtr<IPropertyObjectSet> set;
    ASSERT_EQ(object->get_Members(id, nullptr, &set), S_OK);
    ASSERT_TRUE(set);
    set->insert(member, 0, nullptr, -1);
  }
  // Collects the result as raw pointers that outlast the set. They own nothing and serve for
  // comparison only; the objects the tests expect are kept alive by the fixture's members.
  std::vector<IPropertyObject*> Run(CRelatedObjects::Query query, IPropertyObject* object) {
    ComPtr<IPropertyObjectSet> result;
    KVCoCreateFastPropertyObjectSet(0, &result);
    EXPECT_EQ(query(object, result.Get()), S_OK);
    // Asked twice, the answer adds nothing new.
    EXPECT_EQ(query(object, result.Get()), S_OK);
    std::vector<IPropertyObject*> found;
    for (uint32_t i = 0; i < result->count(); ++i) {
      ComPtr<IPropertyObject> o;
      result->get_at(i, &o);
      found.push_back(o.Get());
    }
    return found;
  }
  using Found = std::vector<IPropertyObject*>;
  ComPtr<IPropertyObject> job, p1, p2, setup, shot, g1, g2, vector, run, line;
};

TEST_F(RelatedObjectsTest, QueriesFollowTheHostModelsLinksInTheOrderFound) {
  EXPECT_EQ(Run(&CRelatedObjects::GetTSOccupationsForPoint, p1.Get()), Found{setup.Get()});
  // Being the target of a shot does not make P2 a set-up point, so only P1 has an occupation.
  EXPECT_EQ(Run(&CRelatedObjects::GetTSOccupationsForPoint, p2.Get()), Found{});
  EXPECT_EQ(Run(&CRelatedObjects::GetTSObservationsForPoint, p2.Get()), Found{shot.Get()}) << "the target";
  EXPECT_EQ(Run(&CRelatedObjects::GetTSObservationsForPoint, p1.Get()), Found{shot.Get()}) << "shots of its set-ups";
  EXPECT_EQ(Run(&CRelatedObjects::GetPointsForTSOccupation, setup.Get()), Found{p1.Get()});
  EXPECT_EQ(Run(&CRelatedObjects::GetPointsForTSObservation, shot.Get()), Found{p2.Get()});
  EXPECT_EQ(Run(&CRelatedObjects::GetGSPOccupationsForPoint, p2.Get()), Found{g2.Get()});
  EXPECT_EQ(Run(&CRelatedObjects::GetGPSOccupationsForGPSObservation, vector.Get()), (Found{g1.Get(), g2.Get()}));
  EXPECT_EQ(Run(&CRelatedObjects::GetGPSObservationsForGPSOccupation, g2.Get()), Found{vector.Get()});
  EXPECT_EQ(Run(&CRelatedObjects::GetGSPObservationsForPoint, p1.Get()), Found{vector.Get()});
  EXPECT_EQ(Run(&CRelatedObjects::GetPointsForGPSObservation, vector.Get()), (Found{p1.Get(), p2.Get()}));
  EXPECT_EQ(Run(&CRelatedObjects::GetPointsForGPSOccupation, g1.Get()), Found{p1.Get()});
  EXPECT_EQ(Run(&CRelatedObjects::GetPointsForDLRun, run.Get()), (Found{p1.Get(), p2.Get()})) << "each once";
  EXPECT_EQ(Run(&CRelatedObjects::GetPointsForLine, line.Get()), (Found{p2.Get(), p1.Get()}));
}

TEST_F(RelatedObjectsTest, RelationsWithoutHostLinksAddNothingAndNullsAreRefused) {
  // Run also expects S_OK, so a relation without links is an empty answer and not an error. The
  // last check of this test shows that such a query still refuses a missing result set.
  for (CRelatedObjects::Query query :
       {&CRelatedObjects::GetRoadsForPoint, &CRelatedObjects::GetSurfacesForPoint,
        &CRelatedObjects::GetInversesForPoint, &CRelatedObjects::GetScanSessionsForPoint,
        &CRelatedObjects::GetPointToDirectionForPoint})
    EXPECT_EQ(Run(query, p1.Get()), Found{});
  ComPtr<IPropertyObjectSet> result;
  KVCoCreateFastPropertyObjectSet(0, &result);
  EXPECT_EQ(CRelatedObjects::GetPointsForLine(nullptr, result.Get()), E_POINTER);
  EXPECT_EQ(CRelatedObjects::GetRoadsForPoint(p1.Get(), nullptr), E_POINTER);
}

TEST_F(RelatedObjectsTest, JobMembersAreTheClassesObjectsOfTheJobHoldingTheObject) {
  ComPtr<IPropertyObjectSet> occupations;
  // P2 is just a way into the job: both occupations come back, although only g2 stands on P2.
  ASSERT_EQ(KVCoGetJobMembers(p2.Get(), CLSID_HostGpsOccupation, &occupations), S_OK);
  EXPECT_EQ(KeysOf(occupations.Get()).size(), 2u);
  ComPtr<IPropertyObjectSet> points;
  ASSERT_EQ(KVCoGetJobMembers(job.Get(), CLSID_HostPoint, &points), S_OK);
  EXPECT_EQ(KeysOf(points.Get()), (std::vector<YString>{"P1", "P2"}));
  ComPtr<IPropertyObject> loose = New(CLSID_HostPoint);
  ComPtr<IPropertyObjectSet> none;
  ASSERT_EQ(KVCoGetJobMembers(loose.Get(), CLSID_HostPoint, &none), S_OK);
  EXPECT_EQ(none->count(), 0u) << "outside any job";
  EXPECT_EQ(KVCoGetJobMembers(nullptr, CLSID_HostPoint, &none), E_POINTER);
}

TEST(HostEnvironmentFaces, ServedOptionsGiveTheirEnvironmentBackAndTheMainWindowFillsTheWorkArea) {
  // Set before the root exists, so its window meets this screen. The work area is 40 rows shorter
  // than the screen, which tells a window filling the work area (860) from one filling the screen
  // (900).
  kvui::SetScreen(CRect(0, 0, 1600, 900), CRect(0, 0, 1600, 860));
  ComPtr<IUnknown> root;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ComPtr<IPropertyObject> units;
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostUnitOptions, &units), S_OK);
  EXPECT_EQ(KVCoGetObjectEnvironment(units.Get()).Get(), root.Get());
  ComPtr<IPropertyObject> loose;
  // Passing the root at creation does not make it the object's environment; the options obtained
  // from the root do lead back to it.
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostUnitOptions, root.Get(), &loose), S_OK);
  EXPECT_FALSE(KVCoGetObjectEnvironment(loose.Get())) << "an object nobody serves has no environment";
  CRect rect;
  GetWindowRect(KVCoGetWindow(root.Get()), &rect);
  EXPECT_EQ(rect, CRect(0, 0, 1600, 860));
  kvui::SetScreen(CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040));
  DestroyWithOwned(loose.Get());
}

}  // namespace
