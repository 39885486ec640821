// Round trips of object graphs through the object storage.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "platform/framework/execution_context.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/tests/memory_storage.h"
#include "platform/framework/objstore/tests/store_classes.h"

namespace {

struct HandleMap final : IObjectHandleMapImpl {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

class RecordingCallback : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t, YString text) override { lines.push_back(std::move(text)); }
  bool Logged(const char* part) const {
    for (auto& l : lines)
      if (l.find(part) != YString::npos) return true;
    return false;
  }
  std::vector<YString> lines;
};

ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects) {
  ComPtr<IPropertyObjectSet> set;
  KVCoCreatePropertyObjectSet(nullptr, &set);
  for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
  return set;
}

HRESULT Write(IStorage* storage, IPropertyObjectSet* roots, uint32_t& next, IObjectHandleMap* map = nullptr) {
  return WriteAllConnectedObjectsToStorage(roots, storage, 1, 1, next, 0, 0, nullptr, map, 0);
}

struct ReadResult {
  HRESULT hr = E_FAIL;
  ComPtr<IPropertyObjectSet> objects;
  uint32_t next = 1;
};

ReadResult Read(IStorage* storage, TParserCallBack* callback = nullptr, IObjectHandleMap* map = nullptr,
                TObjectCreator* creator = nullptr) {
  ReadResult r;
  KVCoCreatePropertyObjectSet(nullptr, &r.objects);
  r.hr = ReadObjectsFromStorage(r.objects.Get(), creator, storage, 1, &r.next, 1, map, callback);
  return r;
}

IPropertyObject* ByName(IPropertyObjectSet* set, const char* name) {
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> o;
    set->get_at(i, &o);
    TStoredBinValue v = ValueOf(o.Get(), kSampleName);
    if (v.GetType() == kBinText && std::strcmp(static_cast<const char*>(v.GetData()), name) == 0) return o.Get();
  }
  return nullptr;
}

YString NameText(IPropertyObject* o) {
  TStoredBinValue v = ValueOf(o, kSampleName);
  return v.GetType() == kBinText ? YString(static_cast<const char*>(v.GetData())) : YString();
}

std::vector<YString> NamesOf(const std::vector<IPropertyObject*>& objects) {
  std::vector<YString> names;
  for (auto* o : objects) names.push_back(NameText(o));
  return names;
}

template <class T>
T Raw(IPropertyObject* o, int32_t id, int32_t index = 0) {
  TStoredBinValue v = ValueOf(o, id, index);
  T t{};
  if (v.GetData() && v.GetByteSize() == sizeof(T)) std::memcpy(&t, v.GetData(), sizeof(T));
  return t;
}

// The creator answers the object a stored object loads into, as a project
// loads its stored values into itself.
class IntoExisting : public TObjectCreator {
 public:
  explicit IntoExisting(IPropertyObject* o) : o_(o) {}
  IPropertyObject* operator()(const CLSID& clsid) override {
    ++asked;
    if (!(clsid == CLSID_StoreSample) || used_) return nullptr;
    used_ = true;
    o_->AddRef();
    return o_;
  }
  int asked = 0;

 private:
  IPropertyObject* o_;
  bool used_ = false;
};

constexpr GUID kSomeId = MakeGuid("12345678-9abc-def0-1122-334455667788");

TEST(ObjectStorage, ValuesOfEveryTypeComeBackWithTheirTypes) {
  auto storage = MemoryStorage::Make();
  TComPropertyObject a = NewSample("alpha");
  SetValue(a.get(), kSampleCount, U32(4000000000u));
  SetValue(a.get(), kSampleOffset, I32(-17));
  SetValue(a.get(), kSampleHeight, F64(1234.5678));
  SetValue(a.get(), kSampleId, GuidValue(kSomeId));
  SetValue(a.get(), kSampleFlag, U8(0xA5));
  for (int i = 0; i < 3; ++i) SetValue(a.get(), kSampleReadings, F32(0.5f * static_cast<float>(i + 1)), i);
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({a.get()}).Get(), next), S_OK);

  ReadResult r = Read(storage.Get());
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.objects->count(), 1u);
  IPropertyObject* b = ByName(r.objects.Get(), "alpha");
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a.get());
  EXPECT_EQ(ValueOf(b, kSampleCount).GetDescr(), (_bin_value_descr{kBinUnsigned, 4, 1}));
  EXPECT_EQ(Raw<uint32_t>(b, kSampleCount), 4000000000u);
  EXPECT_EQ(Raw<int32_t>(b, kSampleOffset), -17);
  EXPECT_EQ(Raw<double>(b, kSampleHeight), 1234.5678);
  EXPECT_EQ(Raw<GUID>(b, kSampleId), kSomeId);
  EXPECT_EQ(Raw<uint8_t>(b, kSampleFlag), 0xA5);
  uint32_t n = 0;
  b->get_ValueDims(kSampleReadings, &n);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(Raw<float>(b, kSampleReadings, 2), 1.5f);
  EXPECT_EQ(Raw<uint32_t>(b, kSampleLength), 5u);  // computed again, not stored
}

// Numbers are stored by their size, and a value equal to the one before it
// in its stream by reference to that one: extremes, repeats and changes
// all come back as they were.
TEST(ObjectStorage, NumbersAtTheirLimitsAndRepeatedValuesComeBack) {
  auto storage = MemoryStorage::Make();
  const int32_t offsets[] = {INT32_MIN, INT32_MIN, -1, 0, INT32_MAX, INT32_MAX, 5, INT32_MIN};
  const uint32_t counts[] = {0, UINT32_MAX, UINT32_MAX, 127, 128, 0, 0, 1u << 31};
  const std::vector<std::vector<float>> readings = {{1.5f}, {1.5f}, {1.5f, 2.5f}, {1.5f, 2.5f}, {2.5f}, {}, {0.0f}, {0.0f}};
  std::vector<TComPropertyObject> samples;
  ComPtr<IPropertyObjectSet> roots;
  KVCoCreatePropertyObjectSet(nullptr, &roots);
  for (size_t i = 0; i < std::size(offsets); ++i) {
    samples.push_back(NewSample(i % 2 ? "same" : ("n" + std::to_string(i)).c_str()));
    SetValue(samples[i].get(), kSampleOffset, I32(offsets[i]));
    SetValue(samples[i].get(), kSampleCount, U32(counts[i]));
    for (size_t k = 0; k < readings[i].size(); ++k)
      SetValue(samples[i].get(), kSampleReadings, F32(readings[i][k]), static_cast<int32_t>(k));
    roots->insert(samples[i].get(), 0, nullptr, -1);
  }
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), roots.Get(), next), S_OK);

  ReadResult r = Read(storage.Get());
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.objects->count(), std::size(offsets));
  for (uint32_t i = 0; i < r.objects->count(); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IPropertyObject> o;
    r.objects->get_at(i, &o);
    EXPECT_EQ(NameText(o.Get()), i % 2 ? "same" : "n" + std::to_string(i));
    EXPECT_EQ(Raw<int32_t>(o.Get(), kSampleOffset), offsets[i]);
    EXPECT_EQ(Raw<uint32_t>(o.Get(), kSampleCount), counts[i]);
    uint32_t n = 0;
    o->get_ValueDims(kSampleReadings, &n);
    ASSERT_EQ(n, readings[i].size());
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(Raw<float>(o.Get(), kSampleReadings, static_cast<int32_t>(k)), readings[i][k]);
  }
}

// A store of no objects (a users store without users) is still a store:
// its directory lists no classes, and it reads as empty, not as damaged.
TEST(ObjectStorage, AnEmptyWriteReadsBackAsNoObjects) {
  auto storage = MemoryStorage::Make();
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({}).Get(), next), S_OK);
  EXPECT_TRUE(storage->Has(kObjectDirectoryStream));
  ReadResult r = Read(storage.Get());
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.objects->count(), 0u);
}

// A load is no edit, even when a context is open around it: nothing it
// writes can be undone.
TEST(ObjectStorage, LoadsMakeNoUndoRecords) {
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  auto storage = MemoryStorage::Make();
  TComPropertyObject job = NewSample("job"), p = NewSample("p");
  p->set_Object(kPropOwner, job.get(), 0, nullptr, -1);
  SetValue(p.get(), kSampleHeight, F64(3.25));
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({job.get()}).Get(), next), S_OK);

  TComPropertyObject into = NewSample("");
  IntoExisting creator(into.get());
  POExecutionContext ctx;
  ctx.Init("load", env.Get(), true);
  ReadResult r = Read(storage.Get(), nullptr, nullptr, &creator);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(NameText(into.get()), "job");
  EXPECT_EQ(ctx.UnitCount(), 0u);
  ctx.Release(true, false);
}

TEST(ObjectStorage, ReferencesOwnedMembersAndSetsAreRestoredAmongTheReadObjects) {
  auto storage = MemoryStorage::Make();
  TComPropertyObject job = NewSample("job");
  TComPropertyObject p1 = NewSample("p1"), p2 = NewSample("p2"), p3 = NewSample("p3"), layer = NewSample("layer");
  for (auto* m : {p2.get(), p1.get(), layer.get()}) m->set_Object(kPropOwner, job.get(), 0, nullptr, -1);
  p3->set_Object(kPropOwner, p1.get(), 0, nullptr, -1);  // owned at the second level
  p1->set_Object(kSampleRef, layer.get(), 0, nullptr, -1);
  ComPtr<IPropertyObjectSet> links;
  p1->get_Members(kSampleLinks, nullptr, &links);
  links->insert(p2.get(), 0, nullptr, -1);
  ComPtr<IPropertyObjectSet> items;
  layer->get_Members(kSampleItems, nullptr, &items);
  items->insert(p3.get(), 0, nullptr, -1);
  items->insert(p2.get(), 0, nullptr, -1);
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({job.get()}).Get(), next), S_OK);
  EXPECT_EQ(next, 6u);  // five objects, handles 1..5

  ReadResult r = Read(storage.Get());
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.objects->count(), 5u);
  IPropertyObject* job2 = ByName(r.objects.Get(), "job");
  IPropertyObject* q1 = ByName(r.objects.Get(), "p1");
  IPropertyObject* q2 = ByName(r.objects.Get(), "p2");
  IPropertyObject* q3 = ByName(r.objects.Get(), "p3");
  IPropertyObject* layer2 = ByName(r.objects.Get(), "layer");
  EXPECT_EQ(NamesOf(MembersOfSet(job2, kPropOwner)), (std::vector<YString>{"p2", "p1", "layer"}));
  EXPECT_EQ(RefOf(q3, kPropOwner), q1);
  EXPECT_EQ(RefOf(q1, kSampleRef), layer2);
  EXPECT_EQ(MembersOfSet(q1, kSampleLinks), (std::vector<IPropertyObject*>{q2}));
  EXPECT_EQ(MembersOfSet(q2, kSampleLinks), (std::vector<IPropertyObject*>{q1}));  // both ends
  EXPECT_EQ(MembersOfSet(layer2, kSampleItems), (std::vector<IPropertyObject*>{q3, q2}));
}

TEST(ObjectStorage, HandlesComeFromTheMapAndTheCounterEndsPastTheHighest) {
  auto storage = MemoryStorage::Make();
  TComPropertyObject job = NewSample("job"), p = NewSample("p");
  p->set_Object(kPropOwner, job.get(), 0, nullptr, -1);
  HandleMap map;
  map.SetObjectHandle(p.get(), 41);  // kept from an earlier save
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({job.get()}).Get(), next, &map), S_OK);
  uint32_t job_handle = 0;
  ASSERT_EQ(map.GetHandleByObject(job.get(), 0, 0, &job_handle), S_OK);
  EXPECT_EQ(job_handle, 42u);
  EXPECT_EQ(next, 43u);
  uint32_t h = 0;
  job->get_Handle(&h);
  EXPECT_EQ(h, 42u);  // assigned on the object too

  HandleMap loaded;
  ReadResult r = Read(storage.Get(), nullptr, &loaded);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.next, 43u);
  ComPtr<IPropertyObject> p2;
  ASSERT_EQ(loaded.GetObjectByHandle(41, &p2), S_OK);
  EXPECT_EQ(NameText(p2.Get()), "p");
  p2->get_Handle(&h);
  EXPECT_EQ(h, 41u);
  EXPECT_EQ(loaded.NextHandle(), 43u);
}

TEST(ObjectStorage, TheCreatorIsAskedFirstAndItsObjectIsFilled) {
  auto storage = MemoryStorage::Make();
  TComPropertyObject job = NewSample("job"), p = NewSample("p");
  p->set_Object(kPropOwner, job.get(), 0, nullptr, -1);
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({job.get()}).Get(), next), S_OK);

  TComPropertyObject fresh = NewSample("");
  IntoExisting creator(fresh.get());
  ReadResult r = Read(storage.Get(), nullptr, nullptr, &creator);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(creator.asked, 2);
  EXPECT_EQ(NameText(fresh.get()), "job");
  EXPECT_EQ(NamesOf(MembersOfSet(fresh.get(), kPropOwner)), (std::vector<YString>{"p"}));
}

TEST(ObjectStorage, CollectionObjectsReachedByReferenceAreStoredByNameAndBoundAgain) {
  auto storage = MemoryStorage::Make();
  TComPropertyObject ann = NewMember("ann-store-test");
  TComPropertyObject right = NewSample("right"), lost = NewSample("lost");
  right->set_Object(kSampleMember, ann.get(), 0, nullptr, -1);
  TComPropertyObject gone = NewMember("gone-store-test");
  lost->set_Object(kSampleMember, gone.get(), 0, nullptr, -1);
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({right.get(), lost.get()}).Get(), next), S_OK);
  MemberCollection()->erase(gone.get(), 0, nullptr);  // no longer in the store when the job opens

  RecordingCallback log;
  ReadResult r = Read(storage.Get(), &log);
  EXPECT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.objects->count(), 2u);  // the members are not read as objects of the job
  EXPECT_EQ(RefOf(ByName(r.objects.Get(), "right"), kSampleMember), ann.get());
  EXPECT_EQ(RefOf(ByName(r.objects.Get(), "lost"), kSampleMember), nullptr);
  EXPECT_TRUE(log.Logged("gone-store-test"));
  MemberCollection()->erase(ann.get(), 0, nullptr);
}

TEST(ObjectStorage, CollectionObjectsHandedAsRootsAreStoredWholeWithTheirPeers) {
  auto storage = MemoryStorage::Make();
  ComPtr<IPropertyObject> bob, grp;
  KVCreatePropertyObject(MemberFactory(), nullptr, &bob);
  KVCreatePropertyObject(MemberFactory(), nullptr, &grp);
  SetValue(bob.Get(), kPropKey, Text("bob"));
  SetValue(grp.Get(), kPropKey, Text("surveyors"));
  ComPtr<IPropertyObjectSet> peers;
  bob->get_Members(kMemberPeers, nullptr, &peers);
  peers->insert(grp.Get(), 0, nullptr, -1);
  uint32_t next = 1;
  ASSERT_EQ(WriteAllConnectedObjectsToStorage(SetOf({bob.Get()}).Get(), storage.Get(), 0, 0, next, 0,
                                              0, nullptr, nullptr, 0),
            S_OK);
  ReadResult r = Read(storage.Get());
  ASSERT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.objects->count(), 2u);
  ComPtr<IPropertyObject> bob2, grp2;
  r.objects->get_at(0, &bob2);
  r.objects->get_at(1, &grp2);
  EXPECT_EQ(ValueOf(bob2.Get(), kPropKey).GetByteSize(), 4u);
  EXPECT_EQ(MembersOfSet(grp2.Get(), kMemberPeers), (std::vector<IPropertyObject*>{bob2.Get()}));
}

TEST(ObjectStorage, AnotherWriteIntoTheSameStorageLeavesNoStaleClassStreams) {
  auto storage = MemoryStorage::Make();
  TComPropertyObject s = NewSample("s");
  TComPropertyObject m = NewMember("stale-test");
  s->set_Object(kSampleRef, m.get(), 0, nullptr, -1);  // a plain reference: stored by name
  uint32_t next = 1;
  ASSERT_EQ(Write(storage.Get(), SetOf({s.get()}).Get(), next), S_OK);
  EXPECT_TRUE(storage->Has(u"Class 2"));
  s->set_Object(kSampleRef, nullptr, 0, nullptr, -1);
  ASSERT_EQ(Write(storage.Get(), SetOf({s.get()}).Get(), next), S_OK);
  EXPECT_FALSE(storage->Has(u"Class 2"));
  MemberCollection()->erase(m.get(), 0, nullptr);
}

}  // namespace
