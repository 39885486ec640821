// A GPS observation's residual store, and one-object snapshots of host
// objects: the store checks its records, adds them outside the undo, clears
// them undoably in a context, goes with the job file, and a snapshot holds
// it; putting a snapshot back writes only what differs, through the
// current context.
#include <cstring>

#include "platform/framework/object_stream.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/host/objects/tests/host_storage_round_trip.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/host/objects/tests/residual_records.h"

namespace {

// Property ids as the tests pass them: 19 and 98 go through set_Value, 3 and 54 through set_Object
// as references to other objects. The element list test writes 19 and 20 as plain numbers, because
// there they are indexed lists.
constexpr int32_t kDX = 19, kMessage = 98, kStartPoint = 3, kPosition = 54;

// Builds a record whose length agrees with its own counts: the head, then first + second entries.
// Epoch(0, 2, 1) therefore carries three entries. The counts are single bytes, so 255 and 255, or
// 510 entries, is the largest record it can make.
std::vector<uint8_t> Epoch(int32_t seconds, uint8_t first, uint8_t second) {
  std::vector<uint8_t> r(kResidualEpochHeadBytes + kResidualEntryBytes * (first + second), 0);
  std::memcpy(&r[0], &seconds, 4);
  r[8] = first;
  r[9] = second;
  // Each entry byte depends on its position, wrapping at 256 (index 40 gives 280, stored as 24),
  // so shifted or swapped entries fail a comparison that zeros would pass. Head bytes not set
  // above stay zero.
  for (size_t i = kResidualEpochHeadBytes; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 7);
  return r;
}

using Records = ResidualRecords;

// For objects that are expected to have a store: callers use the result at once without a null
// check, so a test of an object without one has to query the interface itself.
ComPtr<IResidualStore> StoreOf(IPropertyObject* o) {
  ComPtr<IResidualStore> store;
  EXPECT_EQ(o->QueryInterface(IID_OF(IResidualStore), store.AsVoidOut()), S_OK);
  return store;
}

HRESULT Add(IPropertyObject* o, const std::vector<uint8_t>& r) {
  return StoreOf(o)->AddEpoch(r.data(), static_cast<uint32_t>(r.size()));
}

// Saves the object into a fresh memory stream and rewinds it, so the first load can follow
// directly. A load moves the position, so loading the same snapshot again needs a Seek to the
// start first.
ComPtr<IStream> Snapshot(IPropertyObject* o) {
  ComPtr<IStream> s;
  EXPECT_EQ(CreateMemoryStream(nullptr, 0, &s), S_OK);
  EXPECT_EQ(save_to_stream(o, nullptr, false, s.Get(), 0), S_OK);
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  return s;
}

// A failed read gives -999, which no test here stores, so a missing value cannot pass for a real
// one such as 0.
double DoubleAt(IPropertyObject* o, int32_t id) {
  double d = 0;
  return o->get_Value_raw(id, &d, 0) == S_OK ? d : -999;
}

// Both fixtures add nothing to HostModelTest; they just group the tests by name.
struct ResidualStoreTest : HostModelTest {};
struct HostSnapshotTest : HostModelTest {};

TEST_F(ResidualStoreTest, RefusesARecordWhoseLengthDisagreesWithItsCounts) {
  auto v = New(CLSID_HostStaticVector);
  struct Case {
    const char* what;
    std::vector<uint8_t> record;
    HRESULT want;
  };
  // The counts still announce three entries, so the single extra byte at the end is what makes the
  // length wrong.
  std::vector<uint8_t> long_by_one = Epoch(0, 2, 1);
  long_by_one.push_back(0);
  // Twelve bytes do include the two count bytes at 8 and 9, both zero here, so the refusal has to
  // come from the incomplete head and not from the entries.
  std::vector<uint8_t> head_only(12, 0);
  const Case cases[] = {
      {"counts and entries agree", Epoch(0, 2, 1), S_OK},
      {"no entries", Epoch(0, 0, 0), S_OK},
      {"the largest epoch", Epoch(0, 255, 255), S_OK},
      {"a byte too many", long_by_one, E_INVALIDARG},
      {"shorter than the head", head_only, E_INVALIDARG},
  };
  // Every case goes to the same object, so accepted records pile up in one store and the count
  // below also shows that the refused ones left nothing behind.
  for (const Case& c : cases) EXPECT_EQ(Add(v.Get(), c.record), c.want) << c.what;
  uint32_t n = 0;
  StoreOf(v.Get())->GetEpochCount(&n);
  EXPECT_EQ(n, 3u);
  // A null pointer has its own answer, E_POINTER, apart from the E_INVALIDARG of a record with a
  // wrong length.
  EXPECT_EQ(StoreOf(v.Get())->AddEpoch(nullptr, 20), E_POINTER);
  // The store belongs to some kinds of object only. StoreOf cannot be used here, since it expects
  // the query to succeed.
  auto occupation = New(CLSID_HostGpsOccupation);
  ComPtr<IResidualStore> none;
  EXPECT_EQ(occupation->QueryInterface(IID_OF(IResidualStore), none.AsVoidOut()), E_NOINTERFACE);
}

TEST_F(ResidualStoreTest, AddedRecordsAreNeitherRecordedForUndoNorPartOfTheContext) {
  auto v = New(CLSID_HostStaticVector);
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Process", env.Get(), true), S_OK);
  ASSERT_EQ(StoreOf(v.Get())->RemoveAll(), S_OK);  // an empty store: nothing to record
  ASSERT_EQ(Add(v.Get(), Epoch(10, 1, 1)), S_OK);
  ASSERT_EQ(Add(v.Get(), Epoch(40, 2, 0)), S_OK);
  // Two records were added while the context was open, yet it holds no unit, so releasing it
  // leaves no undo step either.
  EXPECT_EQ(ctx.UnitCount(), 0u);
  ComPtr<IObjectSetEventsMap> events;
  ctx.GetEventsMap(nullptr, &events);
  // The map may come back null when nothing was reported; that counts as zero events.
  EXPECT_EQ(events ? events->Count() : 0u, 0u);
  ctx.Release(true, false);
  EXPECT_EQ(Manager()->GetStepCount(false), 0u);
  // The records are still there after the release, byte for byte and in the order they were added.
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), (Records{Epoch(10, 1, 1), Epoch(40, 2, 0)}));
}

// Clearing in a context undoes with it (the results a user's change made
// stale come back when the change is undone); outside one it is final.
TEST_F(ResidualStoreTest, ClearingInAContextIsUndoneAndRedoneWithIt) {
  auto v = New(CLSID_HostStaticVector);
  const Records records = {Epoch(10, 1, 1), Epoch(40, 2, 0)};
  for (const auto& r : records) ASSERT_EQ(Add(v.Get(), r), S_OK);
  {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Change occupation", env.Get(), true), S_OK);
    ASSERT_EQ(StoreOf(v.Get())->RemoveAll(), S_OK);
    // Clearing both records makes one unit, not one per record.
    EXPECT_EQ(ctx.UnitCount(), 1u);
    ComPtr<IObjectSetEventsMap> events;
    // The events are asked for under the observation class, although the object was created as a
    // static vector.
    ASSERT_EQ(ctx.GetEventsMap(&CLSID_HostGpsObservation, &events), S_OK);
    events->Reset();
    // The iterator has to stand on an entry before its mask is read, hence the Reset and an ASSERT
    // that stops the test otherwise.
    ASSERT_TRUE(events->IsValid());
    EXPECT_TRUE(events->CurrentMask()->IsEvent(kPropResiduals));
    ctx.Release(true, false);
  }
  EXPECT_TRUE(AuxiliaryRecordsOf(v.Get()).empty());
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), records);
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_TRUE(AuxiliaryRecordsOf(v.Get()).empty());
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), records) << "and back again";

  // No context is open now, so this clearing takes effect without adding a step, as the count
  // below confirms.
  ASSERT_EQ(StoreOf(v.Get())->RemoveAll(), S_OK);
  EXPECT_TRUE(AuxiliaryRecordsOf(v.Get()).empty());
  EXPECT_EQ(Manager()->GetStepCount(false), 0u) << "the undone step is all there is";
}

TEST_F(ResidualStoreTest, ResidualsSurviveAJobSaveAndLoad) {
  auto project = New(CLSID_HostProject);
  auto v = New(CLSID_HostStaticVector);
  // The vector is tied to the project through property 50; the save starts from the project, and
  // the reloaded vector is looked up by its class.
  v->set_Object(50, project.Get(), 0, nullptr, 0);
  v->set_Value(1, Text("0759-3040"), 0, 0, nullptr);
  // The records have 17, 1 and 0 entries, so their lengths differ and a reader that misjudged one
  // record's end would spoil the next.
  const Records records = {Epoch(1000, 9, 8), Epoch(1030, 1, 0), Epoch(1060, 0, 0)};
  for (const auto& r : records) ASSERT_EQ(Add(v.Get(), r), S_OK);

  const ComPtr<IPropertyObject> again = SaveAndReload(project.Get(), CLSID_HostStaticVector, fixture);
  ASSERT_TRUE(again);
  EXPECT_EQ(AuxiliaryRecordsOf(again.Get()), records);
}

TEST_F(HostSnapshotTest, ASnapshotPutsBackValuesReferencesAndResidualsThroughTheCurrentContext) {
  auto project = New(CLSID_HostProject);
  auto p1 = New(CLSID_HostPoint), p2 = New(CLSID_HostPoint);
  for (auto* p : {p1.Get(), p2.Get()}) p->set_Object(50, project.Get(), 0, nullptr, 0);
  p1->set_Value(1, Text("0759"), 0, 0, nullptr);
  p2->set_Value(1, Text("3040"), 0, 0, nullptr);
  auto v = New(CLSID_HostStaticVector);
  v->set_Object(50, project.Get(), 0, nullptr, 0);
  v->set_Value(kDX, Of(kBinFloat, 1.5), 0, 0, nullptr);
  v->set_Object(kStartPoint, p1.Get(), 0, nullptr, 0);
  ASSERT_EQ(Add(v.Get(), Epoch(5, 1, 0)), S_OK);
  // Taken while the message is still unset, so the snapshot has to carry the absence of a value as
  // well as the values.
  auto snapshot = Snapshot(v.Get());

  // Changed without any context: nothing recorded them.
  v->set_Value(kDX, Of(kBinFloat, -2.5), 0, 0, nullptr);
  v->set_Value(kMessage, Text("fixed"), 0, 0, nullptr);
  v->set_Object(kStartPoint, p2.Get(), 0, nullptr, 0);
  StoreOf(v.Get())->RemoveAll();
  Add(v.Get(), Epoch(6, 0, 2));

  // Opened after the changes, so the units counted below come from the load alone.
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Undo", env.Get(), true), S_OK);
  ASSERT_EQ(load_from_stream(v.Get(), nullptr, snapshot.Get(), false), S_OK);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), 1.5);
  EXPECT_EQ(TextAt(v.Get(), kMessage), "") << "a value empty in the snapshot is emptied";
  EXPECT_EQ(ObjectAt(v.Get(), kStartPoint).Get(), p1.Get());
  EXPECT_EQ(AuxiliaryRecordsOf(v.Get()), (Records{Epoch(5, 1, 0)}));
  EXPECT_EQ(ctx.UnitCount(), 3u) << "three property writes; the residuals are no unit";
  ctx.Release(true, false);
  // Undo returns to the state just before the load, not to the snapshot. The residuals are not
  // compared here, because putting them back was not recorded.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(DoubleAt(v.Get(), kDX), -2.5);
  EXPECT_EQ(TextAt(v.Get(), kMessage), "fixed");
  EXPECT_EQ(ObjectAt(v.Get(), kStartPoint).Get(), p2.Get());

  // Putting back a snapshot equal to the object writes nothing.
  auto same = Snapshot(v.Get());
  POExecutionContext quiet;
  ASSERT_EQ(quiet.Init("Again", env.Get(), true), S_OK);
  // The snapshot was taken after the undo and nothing changed since, so each comparison finds
  // equality and the context stays without units or events.
  ASSERT_EQ(load_from_stream(v.Get(), nullptr, same.Get(), false), S_OK);
  EXPECT_EQ(quiet.UnitCount(), 0u);
  ComPtr<IObjectSetEventsMap> events;
  quiet.GetEventsMap(nullptr, &events);
  EXPECT_EQ(events ? events->Count() : 0u, 0u);
  quiet.Release(true, false);
}

TEST_F(HostSnapshotTest, ASnapshotPutsBackElementListsSharingOneCount) {
  auto run = New(CLSID_HostKinematicObservation);
  auto* host = static_cast<THostObject*>(run->GetMapObject());
  auto fill = [&](uint32_t n, double base) {
    // The count is set through property 19 alone, yet 20 is then written at the same indexes: the
    // two lists share it. Opposite signs show up a mix-up between them.
    ASSERT_EQ(host->SetValueDims(19, n, 0, nullptr), S_OK);
    for (uint32_t i = 0; i < n; ++i) {
      run->set_Value(19, Of(kBinFloat, base + i), static_cast<int32_t>(i), 0, nullptr);
      run->set_Value(20, Of(kBinFloat, -base - i), static_cast<int32_t>(i), 0, nullptr);
    }
  };
  // As a reader sees them: the count, then each element.
  auto values = [&](int32_t id) {
    // Returns the stored values themselves, so an element without a value can be told from one
    // that holds zero.
    std::vector<TStoredBinValue> out;
    uint32_t n = 0;
    run->get_ValueDims(id, &n);
    for (uint32_t i = 0; i < n; ++i) {
      TStoredBinValue v;
      run->get_Value(id, &v, static_cast<int32_t>(i));
      out.push_back(v);
    }
    return out;
  };
  auto elements = [&](int32_t id) {
    // Copies eight bytes, so it suits the lists written as doubles; an element of another type
    // shows as -999. Property 68 is written from floats and is compared with SameAs instead.
    std::vector<double> out;
    for (const TStoredBinValue& v : values(id)) {
      double d = -999;
      if (v.GetType() == kBinFloat) std::memcpy(&d, v.GetData(), sizeof d);
      out.push_back(d);
    }
    return out;
  };
  fill(3, 10);
  auto snapshot = Snapshot(run.Get());
  // Starting from five elements the load has to shorten the lists, from one it has to lengthen
  // them. The base of 70 keeps any leftover element from matching the expected 10, 11, 12.
  for (uint32_t now : {5u, 1u}) {
    fill(now, 70);
    // The previous round's load left the position past the data.
    snapshot->Seek(0, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(load_from_stream(run.Get(), nullptr, snapshot.Get(), false), S_OK) << now;
    EXPECT_EQ(elements(19), (std::vector<double>{10, 11, 12})) << "from " << now << " elements";
    EXPECT_EQ(elements(20), (std::vector<double>{-10, -11, -12})) << "from " << now << " elements";
  }

  // DOPs only of the first and last point: the middle element holds none,
  // and a shorter list keeps it so.
  fill(3, 10);
  ASSERT_EQ(run->set_Value(68, Of(kBinFloat, 1.5f), 0, 0, nullptr), S_OK);
  ASSERT_EQ(run->set_Value(68, Of(kBinFloat, 2.5f), 2, 0, nullptr), S_OK);
  auto with_hole = Snapshot(run.Get());
  fill(5, 70);
  // Element 3 lies beyond the snapshot's three, so this value has to go when the list is cut back.
  ASSERT_EQ(run->set_Value(68, Of(kBinFloat, 7.5f), 3, 0, nullptr), S_OK);
  ASSERT_EQ(load_from_stream(run.Get(), nullptr, with_hole.Get(), false), S_OK);
  auto dops = values(68);
  ASSERT_EQ(dops.size(), 3u);
  EXPECT_TRUE(dops[0].SameAs(Of(kBinFloat, 1.5f)));
  // The gap comes back as no value at all, not as zero.
  EXPECT_EQ(dops[1].GetType(), kBinNone);
  EXPECT_TRUE(dops[2].SameAs(Of(kBinFloat, 2.5f)));
  EXPECT_EQ(elements(19), (std::vector<double>{10, 11, 12}));

  // A value in that element is taken away again.
  ASSERT_EQ(run->set_Value(68, Of(kBinFloat, 8.5f), 1, 0, nullptr), S_OK);
  with_hole->Seek(0, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(load_from_stream(run.Get(), nullptr, with_hole.Get(), false), S_OK);
  dops = values(68);
  ASSERT_EQ(dops.size(), 3u);
  EXPECT_EQ(dops[1].GetType(), kBinNone);
  EXPECT_TRUE(dops[2].SameAs(Of(kBinFloat, 2.5f)));

  // Growing a list back across an element without value cannot be written
  // element by element (elements are appended one past the end): refused,
  // never reported as done.
  fill(1, 70);
  // The list now has one element, and the snapshot needs a value at index 2 with none at index 1.
  // The growth from one element in the loop above worked because those lists had no gap.
  with_hole->Seek(0, STREAM_SEEK_SET, nullptr);
  EXPECT_TRUE(FAILED(load_from_stream(run.Get(), nullptr, with_hole.Get(), false)));
}

TEST_F(HostSnapshotTest, ASnapshotNamingAnObjectGoneSinceAnswersNotConnected) {
  auto occupation = New(CLSID_HostGpsOccupation);
  ComPtr<IStream> snapshot;
  {
    // The record is held by this pointer and by the occupation's property. Clearing the property
    // and leaving the block drops both, and the snapshot taken in between does not keep the record
    // alive.
    ComPtr<IPropertyObject> record;
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostCoordRecord, env.Get(), &record), S_OK);
    occupation->set_Object(kPosition, record.Get(), 0, nullptr, 0);
    snapshot = Snapshot(occupation.Get());
    occupation->set_Object(kPosition, nullptr, 0, nullptr, 0);
  }  // the record is gone
  EXPECT_EQ(load_from_stream(occupation.Get(), nullptr, snapshot.Get(), false), CO_E_OBJNOTCONNECTED);
  // The failed load leaves the reference empty, as it was before.
  EXPECT_FALSE(ObjectAt(occupation.Get(), kPosition));
}

TEST_F(HostSnapshotTest, ForeignOrDamagedSnapshotsChangeNothing) {
  auto v = New(CLSID_HostStaticVector);
  auto point = New(CLSID_HostPoint);
  v->set_Value(kDX, Of(kBinFloat, 3.0), 0, 0, nullptr);
  auto of_point = Snapshot(point.Get());
  // An intact snapshot of another class gets the same answer as a damaged one.
  EXPECT_EQ(load_from_stream(v.Get(), nullptr, of_point.Get(), false), STG_E_DOCFILECORRUPT);

  auto good = Snapshot(v.Get());
  uint64_t size = 0;
  // Seeking to the end reports the length, which the cuts below are computed from.
  good->Seek(0, STREAM_SEEK_END, &size);
  // From an empty stream to one lacking just its last byte. The last cut shows that the snapshot
  // is read to its end before anything is written.
  for (uint64_t cut : {uint64_t{0}, uint64_t{5}, size / 2, size - 1}) {
    ComPtr<IStream> truncated;
    std::vector<uint8_t> bytes(size);
    good->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    good->Read(bytes.data(), static_cast<ULONG>(size), &got);
    ASSERT_EQ(CreateMemoryStream(bytes.data(), cut, &truncated), S_OK);
    // Differs from the 3.0 in the snapshot, so even a partly applied load would show.
    v->set_Value(kDX, Of(kBinFloat, 4.0), 0, 0, nullptr);
    EXPECT_TRUE(FAILED(load_from_stream(v.Get(), nullptr, truncated.Get(), false))) << "cut at " << cut;
    EXPECT_EQ(DoubleAt(v.Get(), kDX), 4.0) << "cut at " << cut;
  }
  // A damaged length is not taken at its word: the reader runs out first.
  {
    std::vector<uint8_t> bytes(size);
    good->Seek(0, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    good->Read(bytes.data(), static_cast<ULONG>(size), &got);
    const uint32_t huge = 0x3FFFFFFF;
    // Overwrites four bytes inside the data while the stream keeps its real size, so the announced
    // length goes far beyond what can be read.
    std::memcpy(&bytes[8], &huge, 4);
    ComPtr<IStream> damaged;
    ASSERT_EQ(CreateMemoryStream(bytes.data(), bytes.size(), &damaged), S_OK);
    EXPECT_EQ(load_from_stream(v.Get(), nullptr, damaged.Get(), false), STG_E_DOCFILECORRUPT);
  }
  ComPtr<IStream> main;
  CreateMemoryStream(nullptr, 0, &main);
  // A snapshot is saved with null as the second argument, as Snapshot does; passing a stream there
  // is answered with E_NOTIMPL.
  EXPECT_EQ(save_to_stream(v.Get(), main.Get(), false, good.Get(), 0), E_NOTIMPL);
}

}  // namespace
