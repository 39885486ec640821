/*
 * Checks classes that are registered by a creator function inside the process, without registry
 * entries. The fixture points the registry at a path that cannot be read and undoes both settings
 * afterwards, since they are shared by the whole process. The tests then go through creation, the
 * class factory, replacement and removal.
 */
#include <gtest/gtest.h>


#include "platform/com/class_factory.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/com/stream.h"

namespace {

constexpr CLSID kBuiltin = MakeGuid("E0000000-0000-0000-0000-000000000001");

// The local pointer drops its reference on return, so the caller is left with just the one
// QueryInterface added; if that fails, the stream is freed.
HRESULT CreateStreamObject(REFIID riid, void** ppv) {
  ComPtr<IStream> stream;
  HRESULT hr = CreateMemoryStream(nullptr, 0, &stream);
  if (FAILED(hr)) return hr;
  return stream->QueryInterface(riid, ppv);
}

// A recognisable error, to show that the creator's own code reaches the caller.
HRESULT RefuseToCreate(REFIID, void**) { return E_OUTOFMEMORY; }

// No registry file at all: built-in classes must not need one.
class BuiltinClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { kv::SetRegistryFile("/nonexistent/kv-builtin/registry.reg"); }
  void TearDown() override {
    kv::RegisterBuiltinClass(kBuiltin, nullptr);
    kv::SetRegistryFile("");
  }
};

TEST_F(BuiltinClassesTest, ARegisteredClassIsCreatedWithoutTheRegistry) {
  ComPtr<IStream> stream;
  // Before registration the same call must fail, which shows that the later success comes from the
  // creator.
  EXPECT_TRUE(FAILED(CoCreateInstance(kBuiltin, nullptr, CLSCTX_ALL, IID_IStream, stream.AsVoidOut())));
  EXPECT_FALSE(stream);

  kv::RegisterBuiltinClass(kBuiltin, CreateStreamObject);
  ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_ALL, IID_IStream, stream.AsVoidOut()), S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->Write("abc", 3, &written), S_OK);
  ComPtr<IStream> second;
  ASSERT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_ALL, IID_IStream, second.AsVoidOut()), S_OK);
  EXPECT_NE(second.Get(), stream.Get());  // a new object each time

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kBuiltin, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.AsVoidOut()), S_OK);
  IUnknown* outer = stream.Get();
  // A non-null start value shows that a failed creation clears the pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // Here creation works but the stream does not answer IClassFactory, so the creator's
  // QueryInterface supplies the error.
  EXPECT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_ALL, IID_OF(IClassFactory), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(BuiltinClassesTest, ALaterRegistrationReplacesAndANullOneRemoves) {
  kv::RegisterBuiltinClass(kBuiltin, CreateStreamObject);
  kv::RegisterBuiltinClass(kBuiltin, RefuseToCreate);
  void* out = nullptr;
  // The second creator's error appears, so the first is no longer used.
  EXPECT_EQ(CoCreateInstance(kBuiltin, nullptr, CLSCTX_ALL, IID_IStream, &out), E_OUTOFMEMORY);
  kv::RegisterBuiltinClass(kBuiltin, nullptr);
  EXPECT_EQ(kv::GetBuiltinClassObject(kBuiltin, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(kv::GetBuiltinClassObject(kBuiltin, IID_IClassFactory, nullptr), E_POINTER);
}

}  // namespace
