// Long writes and reads tell how far they are, and stop when asked.
#include <gtest/gtest.h>

#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/tests/memory_storage.h"
#include "platform/framework/objstore/tests/store_classes.h"

namespace {

class ProgressLog : public TParserCallBack {
 public:
  explicit ProgressLog(size_t stop_after_steps = SIZE_MAX) : stop_after_(stop_after_steps) {}
  void AddMessageLog(uint32_t, YString) override {}
  void SetProgress(uint32_t total, uint32_t done) override { shares.push_back(static_cast<double>(done) / total); }
  bool ShouldTerminated() override { return shares.size() >= stop_after_; }
  std::vector<double> shares;

 private:
  size_t stop_after_;
};

constexpr int kMembers = 10500;

// Many samples, each with a value and a reference to the next.
struct BigJob {
  BigJob() {
    KVCoCreatePropertyObjectSet(nullptr, &roots);
    TComPropertyObject previous;
    for (int i = 0; i < kMembers; ++i) {
      TComPropertyObject s = NewSample(("s" + std::to_string(i)).c_str());
      SetValue(s.get(), kSampleOffset, I32(i));
      if (previous) previous->set_Object(kSampleRef, s.get(), 0, nullptr, -1);
      previous = s;
      samples.push_back(s);
    }
    roots->insert(samples.front().get(), 0, nullptr, -1);
  }
  ~BigJob() {
    for (auto& s : samples) s->DestroyObject(0, nullptr);
  }
  HRESULT Write(IStorage* storage, TParserCallBack* callback) {
    uint32_t next = 1;
    return WriteAllConnectedObjectsToStorage(roots.Get(), storage, 0, 0, next, 0, 0, callback, nullptr, 0);
  }
  std::vector<TComPropertyObject> samples;
  ComPtr<IPropertyObjectSet> roots;
};

struct Read {
  HRESULT hr;
  ComPtr<IPropertyObjectSet> objects;
};

Read ReadWith(IStorage* storage, TParserCallBack* callback) {
  Read r;
  KVCoCreatePropertyObjectSet(nullptr, &r.objects);
  uint32_t next = 1;
  r.hr = ReadObjectsFromStorage(r.objects.Get(), nullptr, storage, 0, &next, 0, nullptr, callback);
  return r;
}

void DestroyAll(IPropertyObjectSet* objects) {
  for (uint32_t i = 0; i < objects->count(); ++i) {
    ComPtr<IPropertyObject> o;
    objects->get_at(i, &o);
    o->DestroyObject(0, nullptr);
  }
}

// One job and its stored form for all cases: objects are costly to make
// under the sanitizers.
class ObjectStorageProgress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    job_ = new BigJob;
    stored_ = MemoryStorage::Make().Detach();
    ASSERT_EQ(job_->Write(stored_, nullptr), S_OK);
  }
  static void TearDownTestSuite() {
    delete job_;
    stored_->Release();
  }
  static BigJob* job_;
  static MemoryStorage* stored_;
};
BigJob* ObjectStorageProgress::job_ = nullptr;
MemoryStorage* ObjectStorageProgress::stored_ = nullptr;

TEST_F(ObjectStorageProgress, WritingAndReadingReportEveryTenThousandObjects) {
  auto storage = MemoryStorage::Make();
  ProgressLog writing;
  ASSERT_EQ(job_->Write(storage.Get(), &writing), S_OK);
  ASSERT_EQ(writing.shares.size(), 2u);
  // Of the objects found so far (the chain shows one more at a time).
  EXPECT_NEAR(writing.shares[0], 10000.0 / 10001.0, 1e-9);
  EXPECT_EQ(writing.shares[1], 1.0);

  ProgressLog reading;
  Read r = ReadWith(stored_, &reading);
  ASSERT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.objects->count(), static_cast<uint32_t>(kMembers));
  // The stream's start, its ten-thousandth object, then binding the links
  // as the second half.
  ASSERT_GE(reading.shares.size(), 3u);
  for (size_t i = 1; i < reading.shares.size(); ++i) EXPECT_GE(reading.shares[i], reading.shares[i - 1]) << i;
  EXPECT_GT(reading.shares.back(), 0.5);
  DestroyAll(r.objects.Get());
}

TEST_F(ObjectStorageProgress, AWriteAskedToStopStoresNothing) {
  auto storage = MemoryStorage::Make();
  ProgressLog stop_at_once(0);
  EXPECT_EQ(job_->Write(storage.Get(), &stop_at_once), E_ABORT);
  EXPECT_TRUE(storage->Names().empty());
}

TEST_F(ObjectStorageProgress, AReadAskedToStopEndsEarlyWithAbort) {
  for (size_t steps : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(steps);
    ProgressLog stop(steps);
    Read r = ReadWith(stored_, &stop);
    EXPECT_EQ(r.hr, E_ABORT);
    EXPECT_LT(r.objects->count(), static_cast<uint32_t>(kMembers));
    DestroyAll(r.objects.Get());
  }
}

}  // namespace
