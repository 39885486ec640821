// A value a file stores in another shape than its property holds (a file of
// another build, or a damaged one) is read as a write of that value would
// take it: converted, held in the property's own form, or refused with a
// line to the log while the object's other values are still read.
#include <algorithm>

#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/objstore/tests/memory_storage.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace {

class LogLines : public TParserCallBack {
 public:
  void AddMessageLog(uint32_t, YString text) override { lines.push_back(std::move(text)); }
  bool Has(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const YString& l) { return l.find(part) != YString::npos; });
  }
  std::vector<YString> lines;
};

struct ShapeCase {
  const char* what;
  REFCLSID clsid;
  int32_t id;
  TStoredBinValue written;          // what the object held when it was stored
  std::vector<uint8_t> from, to;    // the bytes of its record, and what they become in the file
  TStoredBinValue stored;           // the value the changed record stores
};

class StoredShapes : public HostModelTest {
 protected:
  // The object's class stream with `from` replaced once by `to`.
  static ComPtr<MemoryStorage> WrittenAndChanged(IPropertyObject* o, const ShapeCase& c) {
    ComPtr<IPropertyObjectSet> roots;
    KVCoCreatePropertyObjectSet(nullptr, &roots);
    roots->insert(o, 0, nullptr, -1);
    auto storage = MemoryStorage::Make();
    uint32_t next = 1;
    EXPECT_EQ(WriteAllConnectedObjectsToStorage(roots.Get(), storage.Get(), 0, 0, next, 0, 0, nullptr, nullptr, 0),
              S_OK);
    int found = 0;
    for (const std::u16string& name : storage->Names()) {
      std::vector<uint8_t> bytes = storage->Bytes(name);
      auto at = std::search(bytes.begin(), bytes.end(), c.from.begin(), c.from.end());
      if (at == bytes.end()) continue;
      ++found;
      EXPECT_EQ(std::search(at + 1, bytes.end(), c.from.begin(), c.from.end()), bytes.end()) << "found twice";
      std::copy(c.to.begin(), c.to.end(), at);
      storage->SetBytes(name, bytes);
    }
    EXPECT_EQ(found, 1) << "the record's bytes changed: the case needs new ones";
    return storage;
  }
  ComPtr<IPropertyObject> ReadBack(MemoryStorage* storage, REFCLSID clsid, LogLines* log) {
    ComPtr<IPropertyObjectSet> read;
    KVCoCreatePropertyObjectSet(nullptr, &read);
    EXPECT_EQ(ReadObjectsFromStorage(read.Get(), nullptr, storage, 0, nullptr, 0, nullptr, log), S_OK);
    ComPtr<IPropertyObject> found;
    for (uint32_t i = 0; i < read->count(); ++i) {
      ComPtr<IPropertyObject> o;
      read->get_at(i, &o);
      fixture.Adopt(o.Get());
      if (!found && o->is_CLSID(clsid) == S_OK) found = o;
    }
    return found;
  }
};

TEST_F(StoredShapes, AreReadAsAWriteOfTheStoredValueTakesIt) {
  // Compact records: a column is defined where first needed (0, the id
  // folded to 2 × id, kind 1, type, size, count field), then its value.
  const ShapeCase cases[] = {
      {"a 4-byte flag word stored in one byte widens", CLSID_HostPoint, 14, Of(kBinUnsigned, uint32_t{200}),
       {0x1C, 1, 3, 4, 1, 0xC8, 0x01}, {0x1C, 1, 3, 1, 1, 0xC8, 0x01}, Of(kBinUnsigned, uint8_t{200})},
      {"a bool stored as 7 is held as 1", CLSID_HostLayer, 3, Of(kBinUnsigned, uint8_t{1}),
       {0x06, 1, 3, 1, 1, 1}, {0x06, 1, 3, 1, 1, 7}, Of(kBinUnsigned, uint8_t{7})},
      {"a name with a zero inside is held up to it", CLSID_HostPoint, 1, Text("AB_C"),
       {4, 'A', 'B', '_', 'C'}, {4, 'A', 'B', 0, 'C'}, TStoredBinValue::Text(std::string_view("AB\0C", 4))},
      {"a text where a flag word belongs is refused", CLSID_HostPoint, 14, Of(kBinUnsigned, uint32_t{0}),
       {0x1C, 1, 3, 4, 1, 0}, {0x1C, 1, 5, 0, 1, 0}, Text("")},
      // A point starts enabled (99 is 0xC6 0x01 folded): what the file
      // holds replaces that, and what it refuses leaves it.
      {"a starting value gives way to the stored one", CLSID_HostPoint, 99, Of(kBinUnsigned, uint8_t{0}),
       {0xC6, 0x01, 1, 3, 1, 1, 0}, {0xC6, 0x01, 1, 3, 1, 1, 2}, Of(kBinUnsigned, uint8_t{2})},
      {"a starting value stays where the stored one is refused", CLSID_HostPoint, 99, Of(kBinUnsigned, uint8_t{0}),
       {0xC6, 0x01, 1, 3, 1, 1, 0}, {0xC6, 0x01, 1, 5, 0, 1, 0}, Text("")},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IPropertyObject> o = New(c.clsid);
    ASSERT_EQ(o->set_Value(1, Text(c.id == 1 ? "AB_C" : "Kept"), 0, 0, nullptr), S_OK);
    ASSERT_EQ(o->set_Value(c.id, c.written, 0, 0, nullptr), S_OK);
    auto storage = WrittenAndChanged(o.Get(), c);

    // The judge: a write of the stored value into a new object.
    ComPtr<IPropertyObject> judge = New(c.clsid);
    const HRESULT taken = judge->set_Value(c.id, c.stored, 0, 0, nullptr);
    LogLines log;
    ComPtr<IPropertyObject> read = ReadBack(storage.Get(), c.clsid, &log);
    ASSERT_TRUE(read);
    TStoredBinValue want, got;
    judge->get_Value(c.id, &want, 0);
    read->get_Value(c.id, &got, 0);
    EXPECT_TRUE(want.SameAs(got)) << FormatValueText(want) << " / " << FormatValueText(got);
    EXPECT_EQ(FAILED(taken), log.Has("Property " + std::to_string(c.id) + " of")) << "a refusal is logged";
    if (c.id != 1) EXPECT_EQ(TextAt(read.Get(), 1), "Kept") << "the object's other values are read";
  }
}

}  // namespace
