// Copying objects between jobs and fields between objects.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/framework/objstore/copy_objects.h"
#include "platform/framework/objstore/tests/store_classes.h"

namespace {

YString NameText(IPropertyObject* o) {
  if (o == nullptr) return "<none>";
  TStoredBinValue v = ValueOf(o, kSampleName);
  return v.GetType() == kBinText ? YString(static_cast<const char*>(v.GetData())) : YString();
}

std::vector<YString> NamesOf(const std::vector<IPropertyObject*>& objects) {
  std::vector<YString> names;
  for (auto* o : objects) names.push_back(NameText(o));
  return names;
}

ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects) {
  ComPtr<IPropertyObjectSet> set;
  KVCoCreatePropertyObjectSet(nullptr, &set);
  for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
  return set;
}

// Rejects the objects whose name starts with "x".
class NoX : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~NoX() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject* o) override { return NameText(o).rfind("x", 0) == 0 ? kFilterRejects : kFilterAccepts; }
};

// A source job: p1 (owning p1a), p2, xhidden (rejected), layer; p1 refers
// to the layer, p2 to the rejected object and to an outside object; p1 and
// p2 are cross-linked.
struct SourceJob {
  TComPropertyObject job = NewSample("job");
  TComPropertyObject p1 = NewSample("p1"), p1a = NewSample("p1a"), p2 = NewSample("p2");
  TComPropertyObject hidden = NewSample("xhidden"), layer = NewSample("layer"), outside = NewSample("outside");
  SourceJob() {
    for (auto* m : {p1.get(), p2.get(), hidden.get(), layer.get()}) m->set_Object(kPropOwner, job.get(), 0, nullptr, -1);
    p1a->set_Object(kPropOwner, p1.get(), 0, nullptr, -1);
    p1->set_Object(kSampleRef, layer.get(), 0, nullptr, -1);
    p2->set_Object(kSampleRef, hidden.get(), 0, nullptr, -1);
    p2->set_Object(kSampleMember, outside.get(), 0, nullptr, -1);
    ComPtr<IPropertyObjectSet> links;
    p1->get_Members(kSampleLinks, nullptr, &links);
    links->insert(p2.get(), 0, nullptr, -1);
    SetValue(p2.get(), kSampleHeight, F64(9.5));
  }
};

IPropertyObject* Member(IPropertyObject* owner, const char* name) {
  for (auto* m : MembersOfSet(owner, kPropOwner))
    if (NameText(m) == name) return m;
  return nullptr;
}

TEST(CopyObjects, AShallowCopyTakesTheAcceptedMembersAndRepointsTheirLinks) {
  SourceJob src;
  ComPtr<IPropertyObjectSet> dest = SetOf({});
  TComObject<NoX>* filter = nullptr;
  TComObject<NoX>::Create(&filter);
  ComPtr<IObjectFilter> keep_filter = ComPtr<IObjectFilter>::Adopt(filter);
  ASSERT_EQ(CopyObjects(dest.Get(), SetOf({src.job.get()}).Get(), 0, filter, nullptr), S_OK);

  ASSERT_EQ(dest->count(), 1u);
  ComPtr<IPropertyObject> job;
  dest->get_at(0, &job);
  EXPECT_NE(job.Get(), src.job.get());
  EXPECT_EQ(NamesOf(MembersOfSet(job.Get(), kPropOwner)), (std::vector<YString>{"p1", "p2", "layer"}));
  IPropertyObject* p1 = Member(job.Get(), "p1");
  IPropertyObject* p2 = Member(job.Get(), "p2");
  EXPECT_EQ(NamesOf(MembersOfSet(p1, kPropOwner)), (std::vector<YString>{"p1a"}));
  EXPECT_EQ(RefOf(p1, kSampleRef), Member(job.Get(), "layer"));
  EXPECT_EQ(RefOf(p2, kSampleRef), nullptr);  // the rejected object stays behind, unreferenced
  EXPECT_EQ(RefOf(p2, kSampleMember), src.outside.get());  // an object outside the job stays shared
  EXPECT_EQ(MembersOfSet(p1, kSampleLinks), (std::vector<IPropertyObject*>{p2}));
  EXPECT_EQ(ValueOf(p2, kSampleHeight).GetByteSize(), 8u);
  // The source is untouched.
  EXPECT_EQ(MembersOfSet(src.p1.get(), kSampleLinks), (std::vector<IPropertyObject*>{src.p2.get()}));
  EXPECT_EQ(RefOf(src.p2.get(), kSampleRef), src.hidden.get());
}

TEST(CopyObjects, ADeepCopyAlsoCopiesTheReferencedObjects) {
  SourceJob src;
  ComPtr<IPropertyObjectSet> dest = SetOf({});
  ASSERT_EQ(CopyObjects(dest.Get(), SetOf({src.p2.get()}).Get(), 1, nullptr, nullptr), S_OK);
  // p2 itself, then what it refers to in property order: the hidden object,
  // the outside object, p1 through the cross-reference (with the object it
  // owns, which is not put into dest), then what p1 refers to.
  std::vector<YString> copied;
  for (uint32_t i = 0; i < dest->count(); ++i) {
    ComPtr<IPropertyObject> o;
    dest->get_at(i, &o);
    copied.push_back(NameText(o.Get()));
    EXPECT_NE(NameText(o.Get()), "job");  // the owner is not followed
  }
  EXPECT_EQ(copied, (std::vector<YString>{"p2", "xhidden", "outside", "p1", "layer"}));
  ComPtr<IPropertyObject> p2;
  dest->get_at(0, &p2);
  EXPECT_NE(RefOf(p2.Get(), kSampleMember), src.outside.get());
  EXPECT_EQ(NameText(RefOf(p2.Get(), kSampleMember)), "outside");
}

// Pours the source job into a given target, as an export does.
class IntoTarget : public TObjectCopier {
 public:
  explicit IntoTarget(IPropertyObject* target) : target_(target) {}
  IPropertyObject* operator()(IPropertyObject* o) override {
    if (NameText(o) != "job") return nullptr;
    CopyObjectFields(target_, o, 0, nullptr);
    return target_;
  }

 private:
  IPropertyObject* target_;
};

TEST(CopyObjects, TheCopierStandsInForTheObjectsItAnswers) {
  SourceJob src;
  SetValue(src.job.get(), kSampleCount, U32(12));
  TComPropertyObject target = NewSample("");
  IntoTarget copier(target.get());
  ComPtr<IPropertyObjectSet> dest = SetOf({});
  ASSERT_EQ(CopyObjects(dest.Get(), SetOf({src.job.get()}).Get(), 0, nullptr, &copier), S_OK);
  EXPECT_EQ(NameText(target.get()), "job");
  EXPECT_EQ(CountOf(target.get()) + ValueOf(target.get(), kSampleCount).GetByteSize(), 4u);
  EXPECT_EQ(NamesOf(MembersOfSet(target.get(), kPropOwner)),
            (std::vector<YString>{"p1", "p2", "xhidden", "layer"}));
  EXPECT_EQ(RefOf(Member(target.get(), "p1"), kSampleRef), Member(target.get(), "layer"));
}

// Codes hang on points through a holding link, not through the owner, and
// an attribute hangs on its code: a copy takes copies of them, and the
// source keeps every one (a rejected one too).
TEST(CopyObjects, ObjectsHungOnACopiedObjectAreCopiedWhileTheSourceKeepsItsOwn) {
  SourceJob src;
  TComPropertyObject tree = NewSample("tree"), fence = NewSample("fence"), rejected = NewSample("xcode");
  TComPropertyObject attribute = NewSample("attribute");
  tree->set_Object(kSampleHolder, src.p1.get(), 0, nullptr, -1);
  rejected->set_Object(kSampleHolder, src.p1.get(), 0, nullptr, -1);
  fence->set_Object(kSampleHolder, src.p2.get(), 0, nullptr, -1);
  attribute->set_Object(kSampleHolder, tree.get(), 0, nullptr, -1);
  TComObject<NoX>* filter = nullptr;
  TComObject<NoX>::Create(&filter);
  ComPtr<IObjectFilter> keep_filter = ComPtr<IObjectFilter>::Adopt(filter);
  ComPtr<IPropertyObjectSet> dest = SetOf({});
  ASSERT_EQ(CopyObjects(dest.Get(), SetOf({src.job.get()}).Get(), 0, filter, nullptr), S_OK);

  EXPECT_EQ(MembersOfSet(src.p1.get(), kSampleHung), (std::vector<IPropertyObject*>{tree.get(), rejected.get()}));
  EXPECT_EQ(MembersOfSet(src.p2.get(), kSampleHung), (std::vector<IPropertyObject*>{fence.get()}));
  EXPECT_EQ(MembersOfSet(tree.get(), kSampleHung), (std::vector<IPropertyObject*>{attribute.get()}));
  ComPtr<IPropertyObject> job;
  dest->get_at(0, &job);
  IPropertyObject* p1 = Member(job.Get(), "p1");
  IPropertyObject* p2 = Member(job.Get(), "p2");
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  const auto codes1 = MembersOfSet(p1, kSampleHung);
  const auto codes2 = MembersOfSet(p2, kSampleHung);
  EXPECT_EQ(NamesOf(codes1), (std::vector<YString>{"tree"}));
  EXPECT_EQ(NamesOf(codes2), (std::vector<YString>{"fence"}));
  ASSERT_EQ(codes1.size(), 1u);
  EXPECT_NE(codes1[0], tree.get());
  const auto attributes = MembersOfSet(codes1[0], kSampleHung);
  EXPECT_EQ(NamesOf(attributes), (std::vector<YString>{"attribute"}));
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_NE(attributes[0], attribute.get());
}

TEST(CopyObjectFields, CopiesValuesTheTargetTakesAndReferencesOnlyWhenAsked) {
  SourceJob src;
  for (int i = 0; i < 2; ++i) SetValue(src.p1.get(), kSampleReadings, F32(1.0f + static_cast<float>(i)), i);
  TComPropertyObject plain = NewSample(""), linked = NewSample("");
  ASSERT_EQ(CopyObjectFields(plain.get(), src.p1.get(), 0, nullptr), S_OK);
  ASSERT_EQ(CopyObjectFields(linked.get(), src.p1.get(), 1, nullptr), S_OK);
  EXPECT_EQ(NameText(plain.get()), "p1");
  uint32_t n = 0;
  plain->get_ValueDims(kSampleReadings, &n);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(RefOf(plain.get(), kSampleRef), nullptr);
  EXPECT_EQ(RefOf(linked.get(), kSampleRef), src.layer.get());
  EXPECT_EQ(RefOf(linked.get(), kPropOwner), nullptr);  // never the owner
  EXPECT_TRUE(MembersOfSet(linked.get(), kSampleLinks).empty());

  // Into another class: only the ids it has.
  TComPropertyObject item = NewItem("");
  ASSERT_EQ(CopyObjectFields(item.get(), src.p2.get(), 0, nullptr), S_OK);
  EXPECT_EQ(NameOf(item.get()), "p2");
  EXPECT_EQ(CopyObjectFields(nullptr, src.p2.get(), 0, nullptr), E_POINTER);
}

}  // namespace
