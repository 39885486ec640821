// Files from newer builds and damaged files: what is unknown is skipped
// and logged, what is damaged is refused, and nothing crashes or overruns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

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

// A sample job owning a sample, which refers to an item of the framework's
// test classes: two class streams.
ComPtr<MemoryStorage> WrittenJob() {
  auto storage = MemoryStorage::Make();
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

TEST(DamagedObjectStorage, AnUnknownClassIsSkippedWithALogLineAndIsNoFailure) {
  auto storage = WrittenJob();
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

TEST(DamagedObjectStorage, AnUnknownPropertyIsSkippedWithALogLineAndTheRestIsRead) {
  auto storage = WrittenJob();
  auto bytes = storage->Bytes(kFirstClass);
  // Property 7 (a value record of 21 bytes) becomes property 999, which no build knows.
  ReplaceAll(bytes, {7, 0, 0, 0, 1, 21, 0, 0, 0}, {0xE7, 0x03, 0, 0, 1, 21, 0, 0, 0});
  storage->SetBytes(kFirstClass, bytes);
  RecordingCallback log;
  Outcome r = ReadBack(storage.Get(), &log);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_TRUE(log.Logged("Unknown property 999"));
  ComPtr<IPropertyObject> p;
  r.objects->get_at(1, &p);
  EXPECT_EQ(ValueOf(p.Get(), kSampleFlag).GetType(), kBinNone);
  double h = 0;
  std::memcpy(&h, ValueOf(p.Get(), kSampleHeight).GetData(), sizeof h);
  EXPECT_EQ(h, 2.5);
}

TEST(DamagedObjectStorage, ARecordKindOfANewerBuildIsSteppedOver) {
  auto storage = WrittenJob();
  auto bytes = storage->Bytes(kFirstClass);
  ReplaceAll(bytes, {7, 0, 0, 0, 1, 21, 0, 0, 0}, {7, 0, 0, 0, 77, 21, 0, 0, 0});
  storage->SetBytes(kFirstClass, bytes);
  Outcome r = ReadBack(storage.Get());
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.objects->count(), 3u);
}

struct Damage {
  const char* what;
  std::u16string stream;
  void (*apply)(std::vector<uint8_t>&);
  HRESULT expected;
  uint32_t objects_left;  // objects still read from the undamaged streams
};

TEST(DamagedObjectStorage, DamagedStreamsAreRefused) {
  // Class stream layout: header 28 bytes, then the first object: handle at
  // 28, form at 32, record count at 33, first record (id, kind, length) at
  // 37, its element count at 46, the element's type at 50 and byte count at 62.
  const Damage cases[] = {
      {"empty directory", kDirectory, [](auto& b) { b.clear(); }, STG_E_DOCFILECORRUPT, 0},
      {"directory cut inside its header", kDirectory, [](auto& b) { b.resize(6); }, STG_E_DOCFILECORRUPT, 0},
      {"directory cut inside an entry", kDirectory, [](auto& b) { b.resize(b.size() - 3); }, STG_E_DOCFILECORRUPT, 0},
      {"directory with trailing bytes", kDirectory, [](auto& b) { b.push_back(0); }, STG_E_DOCFILECORRUPT, 0},
      {"directory of another magic", kDirectory, [](auto& b) { b[0] ^= 1; }, STG_E_DOCFILECORRUPT, 0},
      {"directory of another format version", kDirectory, [](auto& b) { b[4] = 2; }, kStoreOtherFormat, 0},
      {"huge class count", kDirectory, [](auto& b) { PutU32(b, 8, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT, 0},
      {"huge class name", kDirectory, [](auto& b) { PutU32(b, 32, 0x7FFFFFFFu); }, STG_E_DOCFILECORRUPT, 0},
      {"class stream of another class", kFirstClass, [](auto& b) { b[8] ^= 1; }, STG_E_DOCFILECORRUPT, 1},
      {"object count unlike the directory's", kFirstClass, [](auto& b) { PutU32(b, 24, 3); }, STG_E_DOCFILECORRUPT, 1},
      {"huge object count", kFirstClass, [](auto& b) { PutU32(b, 24, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT, 1},
      {"handle 0", kFirstClass, [](auto& b) { PutU32(b, 28, 0); }, STG_E_DOCFILECORRUPT, 1},
      {"unknown object form", kFirstClass, [](auto& b) { b[32] = 9; }, STG_E_DOCFILECORRUPT, 1},
      {"huge record count", kFirstClass, [](auto& b) { PutU32(b, 33, 0xFFFFFFF0u); }, STG_E_DOCFILECORRUPT, 1},
      {"record longer than the stream", kFirstClass, [](auto& b) { PutU32(b, 42, 0x10000000u); }, STG_E_DOCFILECORRUPT, 1},
      {"huge element count", kFirstClass, [](auto& b) { PutU32(b, 46, 0x40000000u); }, STG_E_DOCFILECORRUPT, 1},
      {"unknown type code", kFirstClass, [](auto& b) { PutU32(b, 50, 6); }, STG_E_DOCFILECORRUPT, 1},
      {"text longer than its record", kFirstClass, [](auto& b) { PutU32(b, 62, 0xFFFFFFFFu); }, STG_E_DOCFILECORRUPT, 1},
      {"two objects under one handle", kFirstClass, [](auto& b) { PutU32(b, 28, 2); }, STG_E_DOCFILECORRUPT, 2},
      {"class stream missing", kSecondClass, nullptr, STG_E_FILENOTFOUND, 2},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    auto storage = WrittenJob();
    if (d.apply == nullptr) {
      storage->DestroyElement(d.stream.c_str());
    } else {
      auto bytes = storage->Bytes(d.stream);
      d.apply(bytes);
      storage->SetBytes(d.stream, bytes);
    }
    RecordingCallback log;
    Outcome r = ReadBack(storage.Get(), &log);
    EXPECT_EQ(r.hr, d.expected);
    EXPECT_EQ(r.objects->count(), d.objects_left);
  }
}

TEST(DamagedObjectStorage, EveryTruncationOfAClassStreamIsRefused) {
  auto good = WrittenJob();
  const auto bytes = good->Bytes(kFirstClass);
  for (size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    auto storage = WrittenJob();
    storage->SetBytes(kFirstClass, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
    Outcome r = ReadBack(storage.Get());
    EXPECT_EQ(r.hr, STG_E_DOCFILECORRUPT);
    EXPECT_EQ(r.objects->count(), 1u);  // the item of the other stream
  }
}

TEST(DamagedObjectStorage, AnyFlippedByteReadsWithoutHarm) {
  auto good = WrittenJob();
  for (const auto& name : {kDirectory, kFirstClass, kSecondClass}) {
    const auto bytes = good->Bytes(name);
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto storage = WrittenJob();
      auto damaged = bytes;
      damaged[i] ^= 0xFF;
      storage->SetBytes(name, damaged);
      Outcome r = ReadBack(storage.Get());
      EXPECT_LE(r.objects->count(), 3u);
    }
  }
}

}  // namespace
