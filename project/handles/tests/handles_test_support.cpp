/*
 * Sets up what the handle-map tests run on: the registered object model and undo actions, an
 * environment, points, map owners, and memory streams that convert to and from byte vectors. The
 * HandleMapsTest constructor registers the classes before it creates the environment, and NewPoint
 * then makes its points there and hands them to the fixture for cleanup.
 */
#include "project/handles/tests/handles_test_support.h"

#include <algorithm>

#include "project/handles/undo_action_templates.h"

namespace handles_test {
namespace {

class OwnerFactory : public TComObjectRoot, public TMapPropertyObjectFactory {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return QueryFactoryInterface(iid, ppv); }
  const CLSID& GetClassId() const override { return CLSID_TestMapsOwner; }
  HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
    TComObject<TestMapsOwner>* o = nullptr;
    HRESULT hr = TComObject<TestMapsOwner>::Create(&o);
    *out = o;
    return hr;
  }
};

}  // namespace

IPropertyObjectFactory* TestMapsOwner::GetMapFactory() {
  // A function-local static, so the factory is created once, on the first call, and each owner
  // shares it.
  static IPropertyObjectFactory* factory = [] {
    TComObject<OwnerFactory>* f = nullptr;
    TComObject<OwnerFactory>::Create(&f);  // kept for the process
    f->Init(nullptr, 0, "TestMapsOwner");
    return f;
  }();
  return factory;
}

ComPtr<TComObject<TestMapsOwner>> NewMapsOwner() {
  TComObject<TestMapsOwner>* o = nullptr;
  TComObject<TestMapsOwner>::Create(&o);
  ComPtr<TComObject<TestMapsOwner>> owner;
  *owner.AsVoidOut() = o;  // takes the creation reference
  return owner;
}

int PostRecorder::Count(int32_t action) const {
  return static_cast<int>(std::count(actions.begin(), actions.end(), action));
}

HandleMapsTest::HandleMapsTest() {
  RegisterHostObjectModel();
  RegisterProjectUndoActions();
  KVCoCreateEnvironment(true, &env);
}

ComPtr<IPropertyObject> HandleMapsTest::NewPoint() {
  ComPtr<IPropertyObject> o;
  EXPECT_EQ(KVCoGetNewObj(CLSID_HostPoint, env.Get(), &o), S_OK);
  if (o) fixture.Adopt(o.Get());
  return o;
}

std::vector<uint8_t> BytesOf(IStream* stream) {
  std::vector<uint8_t> bytes;
  // Writing leaves the position at the end, so the stream is rewound to collect all its bytes.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  uint8_t buffer[256];
  for (;;) {
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer, &read);
    // read is zeroed on each round, so a Read that fails without setting it ends the loop too.
    if (read == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  return bytes;
}

ComPtr<IStream> StreamOf(const std::vector<uint8_t>& bytes) {
  ComPtr<IStream> stream;
  CreateMemoryStream(bytes.data(), bytes.size(), &stream);
  return stream;
}

}  // namespace handles_test
