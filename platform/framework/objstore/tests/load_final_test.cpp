// The reader lets each object it read complete itself once all are read.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/tests/memory_storage.h"
#include "platform/framework/objstore/tests/store_classes.h"

namespace {

struct HandleMap final : IObjectHandleMapImpl {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

YString NameText(IPropertyObject* o) {
  TStoredBinValue v = ValueOf(o, kSampleName);
  return v.GetType() == kBinText ? YString(static_cast<const char*>(v.GetData())) : YString();
}

// A sample that writes down what it sees when it is told to complete.
class CompletingSample : public StoreObject {
 public:
  CompletingSample() : StoreObject(SampleFactory()) {}
  HRESULT LoadFinal() override {
    ++calls;
    name = NameText(this);
    if (IPropertyObject* ref = RefOf(this, kSampleRef)) ref_name = NameText(ref);
    get_Handle(&handle);
    if (map != nullptr) {
      ComPtr<IPropertyObject> found;
      in_map = map->GetObjectByHandle(handle, &found) == S_OK && found.Get() == this;
    }
    had_context = CurrentContext() != nullptr;
    notify = CurrentNotify();
    return answer;
  }
  int calls = 0;
  YString name, ref_name;
  uint32_t handle = 0;
  IObjectHandleMap* map = nullptr;
  bool in_map = false;
  bool had_context = true;
  bool notify = true;
  HRESULT answer = S_OK;
};

ComPtr<TComObject<CompletingSample>> NewCompleting() {
  TComObject<CompletingSample>* o = nullptr;
  TComObject<CompletingSample>::Create(&o);
  return ComPtr<TComObject<CompletingSample>>::Adopt(o);
}

// Answers the completing sample for the first sample asked, or for every
// one.
class IntoCompleting : public TObjectCreator {
 public:
  IntoCompleting(IPropertyObject* o, bool every_time) : o_(o), every_time_(every_time) {}
  IPropertyObject* operator()(const CLSID& clsid) override {
    if (!(clsid == CLSID_StoreSample) || (used_ && !every_time_)) return nullptr;
    used_ = true;
    o_->AddRef();
    return o_;
  }

 private:
  IPropertyObject* o_;
  bool every_time_;
  bool used_ = false;
};

// "a" refers to "b"; both are written, "a" first.
ComPtr<MemoryStorage> StoredPair() {
  auto storage = MemoryStorage::Make();
  TComPropertyObject a = NewSample("a"), b = NewSample("b");
  a->set_Object(kSampleRef, b.get(), 0, nullptr, -1);
  ComPtr<IPropertyObjectSet> roots;
  KVCoCreatePropertyObjectSet(nullptr, &roots);
  roots->insert(a.get(), 0, nullptr, -1);
  roots->insert(b.get(), 0, nullptr, -1);
  uint32_t next = 1;
  EXPECT_EQ(WriteAllConnectedObjectsToStorage(roots.Get(), storage.Get(), 1, 1, next, 0, 0, nullptr, nullptr, 0),
            S_OK);
  return storage;
}

}  // namespace

TEST(ObjectStorageLoadFinal, AnObjectCompletesOnceEverythingIsReadBoundAndHandled) {
  auto storage = StoredPair();
  auto completing = NewCompleting();
  HandleMap map;
  completing->map = &map;
  IntoCompleting creator(completing.Get(), false);
  uint32_t next = 1;
  // Even inside an open context the completion runs as quietly as the
  // reading.
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("open", nullptr, true), S_OK);
  ASSERT_EQ(ReadObjectsFromStorage(nullptr, &creator, storage.Get(), 1, &next, 1, &map, nullptr), S_OK);
  ctx.Close();
  ctx.Release(false, false);

  EXPECT_EQ(completing->calls, 1);
  EXPECT_EQ(completing->name, "a");
  EXPECT_EQ(completing->ref_name, "b");  // references are bound before
  EXPECT_NE(completing->handle, 0u);
  EXPECT_TRUE(completing->in_map);
  EXPECT_FALSE(completing->had_context);
  EXPECT_FALSE(completing->notify);
}

TEST(ObjectStorageLoadFinal, AnObjectAnsweredForTwoStoredObjectsCompletesOnce) {
  auto storage = StoredPair();
  auto completing = NewCompleting();
  IntoCompleting creator(completing.Get(), true);
  uint32_t next = 1;
  ASSERT_EQ(ReadObjectsFromStorage(nullptr, &creator, storage.Get(), 1, &next, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(completing->calls, 1);
  completing->set_Object(kSampleRef, nullptr, 0, nullptr, -1);  // "a" now refers to itself
}

TEST(ObjectStorageLoadFinal, AFailedCompletionIsTheAnswerOfAGoodRead) {
  auto storage = StoredPair();
  auto completing = NewCompleting();
  completing->answer = E_ACCESSDENIED;
  IntoCompleting creator(completing.Get(), false);
  ComPtr<IPropertyObjectSet> read;
  KVCoCreatePropertyObjectSet(nullptr, &read);
  uint32_t next = 1;
  EXPECT_EQ(ReadObjectsFromStorage(read.Get(), &creator, storage.Get(), 1, &next, 1, nullptr, nullptr),
            E_ACCESSDENIED);
  // The objects are read all the same.
  EXPECT_EQ(read->count(), 2u);
  EXPECT_EQ(completing->calls, 1);
}
