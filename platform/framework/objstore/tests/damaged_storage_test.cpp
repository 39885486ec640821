// Files from newer builds and damaged files: what is unknown is skipped
// and logged, what is damaged is refused, and nothing crashes or overruns.
// Each case runs on the layout this build writes and on the fixed-width
// one earlier builds wrote (the same small job, as a landed build stored it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/storage_format.h"
#include "platform/framework/objstore/tests/memory_storage.h"
#include "platform/framework/objstore/tests/store_classes.h"

namespace {

class RecordingCallback : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t, YString text) override { lines.push_back(std::move(text)); }
  bool Logged(const char* part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const YString& l) { return l.find(part) != YString::npos; });
  }
  std::vector<YString> lines;
};

const std::u16string kDirectory = kObjectDirectoryStream;
const std::u16string kFirstClass = u"Class 1";
const std::u16string kSecondClass = u"Class 2";

enum class Layout { kCompact, kFixed };

std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/objstore/landed-sample-job/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A sample job owning a sample, which refers to an item of the framework's
// test classes: two class streams. The fixed-width copy is what a landed
// build wrote for the same objects.
ComPtr<MemoryStorage> WrittenJob(Layout layout = Layout::kCompact) {
  auto storage = MemoryStorage::Make();
  // The classes register with their first object.
  NewSample("");
  NewItem("");
  if (layout == Layout::kFixed) {
    storage->SetBytes(kDirectory, FileBytes("object-classes.bin"));
    storage->SetBytes(kFirstClass, FileBytes("class-1.bin"));
    storage->SetBytes(kSecondClass, FileBytes("class-2.bin"));
    return storage;
  }
  TComPropertyObject job = NewSample("job"), p = NewSample("p");
  SetValue(p.get(), kSampleFlag, U8(3));
  SetValue(p.get(), kSampleHeight, F64(2.5));
  p->set_Object(kPropOwner, job.get(), 0, nullptr, -1);
  TComPropertyObject item = NewItem("item");
  p->set_Object(kSampleRef, item.get(), 0, nullptr, -1);
  ComPtr<IPropertyObjectSet> roots;
  KVCoCreatePropertyObjectSet(nullptr, &roots);
  roots->insert(job.get(), 0, nullptr, -1);
  uint32_t next = 1;
  EXPECT_EQ(WriteAllConnectedObjectsToStorage(roots.Get(), storage.Get(), 0, 0, next, 0, 0, nullptr,
                                              nullptr, 0),
            S_OK);
  return storage;
}

struct Outcome {
  HRESULT hr;
  ComPtr<IPropertyObjectSet> objects;
};

Outcome ReadBack(IStorage* storage, TParserCallBack* log = nullptr) {
  Outcome o;
  KVCoCreatePropertyObjectSet(nullptr, &o.objects);
  uint32_t next = 1;
  o.hr = ReadObjectsFromStorage(o.objects.Get(), nullptr, storage, 0, &next, 0, nullptr, log);
  return o;
}

void ReplaceAll(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
  for (auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); it != bytes.end();
       it = std::search(it + 1, bytes.end(), from.begin(), from.end()))
    std::copy(to.begin(), to.end(), it);
}

std::vector<uint8_t> GuidBytes(const GUID& g) {
  std::vector<uint8_t> b(16);
  std::memcpy(b.data(), &g, 16);
  return b;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Change(MemoryStorage* storage, const std::u16string& stream, void (*apply)(std::vector<uint8_t>&)) {
  auto bytes = storage->Bytes(stream);
  apply(bytes);
  storage->SetBytes(stream, bytes);
}

class DamagedObjectStorage : public ::testing::TestWithParam<Layout> {};
INSTANTIATE_TEST_SUITE_P(BothLayouts, DamagedObjectStorage, ::testing::Values(Layout::kCompact, Layout::kFixed),
                         [](const auto& info) { return info.param == Layout::kCompact ? "Compact" : "Fixed"; });

TEST_P(DamagedObjectStorage, TheJobReadsWhole) {
  Outcome r = ReadBack(WrittenJob(GetParam()).Get());
  EXPECT_EQ(r.hr, S_OK);
  ASSERT_EQ(r.objects->count(), 3u);
  ComPtr<IPropertyObject> p;
  r.objects->get_at(1, &p);
  EXPECT_EQ(ValueOf(p.Get(), kSampleFlag).GetByteSize(), 1u);
  ASSERT_NE(RefOf(p.Get(), kSampleRef), nullptr);
}

TEST_P(DamagedObjectStorage, AnUnknownClassIsSkippedWithALogLineAndIsNoFailure) {
  auto storage = WrittenJob(GetParam());
  for (const auto& name : {kDirectory, kSecondClass}) {
    auto bytes = storage->Bytes(name);
    ReplaceAll(bytes, GuidBytes(CLSID_TestItem), GuidBytes(CLSID_StoreVanished));
    storage->SetBytes(name, bytes);
  }
  RecordingCallback log;
  Outcome r = ReadBack(storage.Get(), &log);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.objects->count(), 2u);
  EXPECT_TRUE(log.Logged("Unknown class"));
  ComPtr<IPropertyObject> p;
  r.objects->get_at(1, &p);
  EXPECT_EQ(RefOf(p.Get(), kSampleRef), nullptr);  // its target was not read
}

TEST_P(DamagedObjectStorage, AnUnknownPropertyIsSkippedWithALogLineAndTheRestIsRead) {
  auto storage = WrittenJob(GetParam());
  if (GetParam() == Layout::kFixed) {
    // Property 7 (a value record of 21 bytes) becomes property 8, which the class lacks.
    Change(storage.Get(), kFirstClass,
           [](auto& b) { ReplaceAll(b, {7, 0, 0, 0, 1, 21, 0, 0, 0}, {8, 0, 0, 0, 1, 21, 0, 0, 0}); });
  } else {
    // The column of property 7 (id zigzag-folded to 14) becomes one of property 8.
    Change(storage.Get(), kFirstClass, [](auto& b) { ReplaceAll(b, {0, 14, 1, 3, 1, 1}, {0, 16, 1, 3, 1, 1}); });
  }
  RecordingCallback log;
  Outcome r = ReadBack(storage.Get(), &log);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_TRUE(log.Logged("Unknown property 8"));
  ComPtr<IPropertyObject> p;
  r.objects->get_at(1, &p);
  EXPECT_EQ(ValueOf(p.Get(), kSampleFlag).GetType(), kBinNone);
  double h = 0;
  std::memcpy(&h, ValueOf(p.Get(), kSampleHeight).GetData(), sizeof h);
  EXPECT_EQ(h, 2.5);
}

TEST_P(DamagedObjectStorage, ARecordKindOfANewerBuildIsSteppedOver) {
  auto storage = WrittenJob(GetParam());
  if (GetParam() == Layout::kFixed) {
    // The reference to the item (property 10, 4 bytes) becomes of kind 77.
    Change(storage.Get(), kFirstClass,
           [](auto& b) { ReplaceAll(b, {10, 0, 0, 0, 2, 4, 0, 0, 0}, {10, 0, 0, 0, 77, 4, 0, 0, 0}); });
  } else {
    // The column of the reference to the item (id 10 folded to 20, then
    // the handle difference 3 folded to 6) becomes of kind 9, whose record
    // starts with its length: 0.
    Change(storage.Get(), kFirstClass, [](auto& b) { ReplaceAll(b, {0, 20, 2, 6}, {0, 20, 9, 0}); });
  }
  Outcome r = ReadBack(storage.Get());
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.objects->count(), 3u);
  ComPtr<IPropertyObject> p;
  r.objects->get_at(1, &p);
  EXPECT_EQ(RefOf(p.Get(), kSampleRef), nullptr);
  EXPECT_EQ(ValueOf(p.Get(), kSampleFlag).GetByteSize(), 1u);
}

struct Damage {
  const char* what;
  std::u16string stream;
  void (*apply)(std::vector<uint8_t>&);
  HRESULT expected;
  uint32_t objects_left;  // objects still read from the undamaged streams
};

void ExpectRefused(Layout layout, const Damage& d) {
  SCOPED_TRACE(d.what);
  auto storage = WrittenJob(layout);
  if (d.apply == nullptr)
    storage->DestroyElement(d.stream.c_str());
  else
    Change(storage.Get(), d.stream, d.apply);
  RecordingCallback log;
  Outcome r = ReadBack(storage.Get(), &log);
  EXPECT_EQ(r.hr, d.expected);
  EXPECT_EQ(r.objects->count(), d.objects_left);
}

// The directory and the heads of the class streams are alike in both layouts.
TEST_P(DamagedObjectStorage, DamagedDirectoriesAndStreamHeadsAreRefused) {
  const Damage cases[] = {
      {"directory missing", kDirectory, nullptr, STG_E_DOCFILECORRUPT, 0},
      {"empty directory", kDirectory, [](auto& b) { b.clear(); }, STG_E_DOCFILECORRUPT, 0},
      {"directory cut inside its header", kDirectory, [](auto& b) { b.resize(6); }, STG_E_DOCFILECORRUPT, 0},
      {"directory cut inside an entry", kDirectory, [](auto& b) { b.resize(b.size() - 3); }, STG_E_DOCFILECORRUPT, 0},
      {"directory with trailing bytes", kDirectory, [](auto& b) { b.push_back(0); }, STG_E_DOCFILECORRUPT, 0},
      {"directory of another magic", kDirectory, [](auto& b) { b[0] ^= 1; }, STG_E_DOCFILECORRUPT, 0},
      {"directory of a later format version", kDirectory, [](auto& b) { b[4] = 3; }, kStoreOtherFormat, 0},
      {"huge class count", kDirectory, [](auto& b) { PutU32(b, 8, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT, 0},
      {"huge class name", kDirectory, [](auto& b) { PutU32(b, 32, 0x7FFFFFFFu); }, STG_E_DOCFILECORRUPT, 0},
      {"class stream of another class", kFirstClass, [](auto& b) { b[8] ^= 1; }, STG_E_DOCFILECORRUPT, 1},
      {"directory of a version before the first", kDirectory, [](auto& b) { b[4] = 0; }, STG_E_DOCFILECORRUPT, 0},
      {"class stream of a later version", kFirstClass, [](auto& b) { b[4] = 3; }, kStoreOtherFormat, 1},
      {"object count unlike the directory's", kFirstClass, [](auto& b) { PutU32(b, 24, 3); }, STG_E_DOCFILECORRUPT, 1},
      {"huge object count", kFirstClass, [](auto& b) { PutU32(b, 24, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT, 1},
      {"class stream missing", kSecondClass, nullptr, STG_E_DOCFILECORRUPT, 2},
  };
  for (const Damage& d : cases) ExpectRefused(GetParam(), d);
}

TEST(DamagedObjectRecords, FixedWidthOnesAreRefused) {
  // Class stream layout: header 28 bytes, then the first object: handle at
  // 28, form at 32, record count at 33, first record (id, kind, length) at
  // 37, its element count at 46, the element's type at 50 and byte count at 62.
  const Damage cases[] = {
      {"handle 0", kFirstClass, [](auto& b) { PutU32(b, 28, 0); }, STG_E_DOCFILECORRUPT, 1},
      {"unknown object form", kFirstClass, [](auto& b) { b[32] = 9; }, STG_E_DOCFILECORRUPT, 1},
      {"huge record count", kFirstClass, [](auto& b) { PutU32(b, 33, 0xFFFFFFF0u); }, STG_E_DOCFILECORRUPT, 1},
      {"record longer than the stream", kFirstClass, [](auto& b) { PutU32(b, 42, 0x10000000u); }, STG_E_DOCFILECORRUPT, 1},
      {"huge element count", kFirstClass, [](auto& b) { PutU32(b, 46, 0x40000000u); }, STG_E_DOCFILECORRUPT, 1},
      {"unknown type code", kFirstClass, [](auto& b) { PutU32(b, 50, 6); }, STG_E_DOCFILECORRUPT, 1},
      {"text longer than its record", kFirstClass, [](auto& b) { PutU32(b, 62, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT, 1},
      {"two objects under one handle", kFirstClass, [](auto& b) { PutU32(b, 28, 2); }, STG_E_DOCFILECORRUPT, 2},
  };
  for (const Damage& d : cases) ExpectRefused(Layout::kFixed, d);
}

TEST(DamagedObjectRecords, CompactOnesAreRefused) {
  // The first class stream after its 28-byte head: the job (handle step at
  // 28, record count and form at 29; a new column of its name at 30: id 31,
  // kind 32, type 33, size 34, count field 35; the text's length at 36),
  // then the sample p from 45 (handle step 45, head 46, its name at 47,
  // a new float column at 50 with its size at 54, a new column of an
  // unsigned byte at 64 with the value at 70, a new reference column at 71
  // with the handle step at 74).
  const Damage cases[] = {
      {"handle 0", kFirstClass, [](auto& b) { b[28] = 0; }, STG_E_DOCFILECORRUPT, 1},
      {"a key with records", kFirstClass, [](auto& b) { b[29] = 5; }, STG_E_DOCFILECORRUPT, 1},
      {"huge record count", kFirstClass, [](auto& b) { b[29] = 0xFE, b[30] = 0x7F; }, STG_E_DOCFILECORRUPT, 1},
      {"a column not defined yet", kFirstClass, [](auto& b) { b[47] = 12; }, STG_E_DOCFILECORRUPT, 1},
      {"a new column marked as a repeat", kFirstClass, [](auto& b) { b[50] = 1; }, STG_E_DOCFILECORRUPT, 1},
      {"a link marked as a repeat", kFirstClass, [](auto& b) { b[75] = 11; }, STG_E_DOCFILECORRUPT, 1},
      {"unknown type code", kFirstClass, [](auto& b) { b[33] = 6; }, STG_E_DOCFILECORRUPT, 1},
      {"text with a size", kFirstClass, [](auto& b) { b[34] = 4; }, STG_E_DOCFILECORRUPT, 1},
      {"fixed size above the limit", kFirstClass, [](auto& b) { b[54] = 0x81, b[55] = 0x40; }, STG_E_DOCFILECORRUPT, 1},
      {"text longer than the stream", kFirstClass, [](auto& b) { b[36] = 0x7F; }, STG_E_DOCFILECORRUPT, 1},
      {"a number too big for its width", kFirstClass, [](auto& b) { b[70] = 0x80, b[71] = 2; }, STG_E_DOCFILECORRUPT, 1},
      {"a handle below zero", kFirstClass, [](auto& b) { b[74] = 5; }, STG_E_DOCFILECORRUPT, 1},
      {"a varint of eleven bytes", kFirstClass, [](auto& b) { std::fill(b.begin() + 28, b.begin() + 39, 0xFF); }, STG_E_DOCFILECORRUPT, 1},
      {"two objects under one handle", kFirstClass, [](auto& b) { b[45] = 0; }, STG_E_DOCFILECORRUPT, 2},
  };
  const auto written = WrittenJob()->Bytes(kFirstClass);
  ASSERT_EQ(written.size(), 79u) << "the layout changed: the offsets above need checking";
  for (const Damage& d : cases) ExpectRefused(Layout::kCompact, d);
}

TEST_P(DamagedObjectStorage, EveryTruncationOfAClassStreamIsRefused) {
  const auto bytes = WrittenJob(GetParam())->Bytes(kFirstClass);
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    auto storage = WrittenJob(GetParam());
    storage->SetBytes(kFirstClass, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
    Outcome r = ReadBack(storage.Get());
    EXPECT_EQ(r.hr, STG_E_DOCFILECORRUPT);
    EXPECT_EQ(r.objects->count(), 1u);  // the item of the other stream
  }
}

TEST_P(DamagedObjectStorage, AnyFlippedByteReadsWithoutHarm) {
  auto good = WrittenJob(GetParam());
  for (const auto& name : {kDirectory, kFirstClass, kSecondClass}) {
    const auto bytes = good->Bytes(name);
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto storage = WrittenJob(GetParam());
      auto damaged = bytes;
      damaged[i] ^= 0xFF;
      storage->SetBytes(name, damaged);
      Outcome r = ReadBack(storage.Get());
      EXPECT_LE(r.objects->count(), 3u);
    }
  }
}

}  // namespace
