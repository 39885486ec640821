// Shared by the handle-map tests: an environment with an undo manager and
// the host object model, an owner object that answers the source-handle
// map interface the way the project does, and an object-handle map.
#pragma once

#include <gtest/gtest.h>

#include "platform/com/stream.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "project/handles/events_mask_map.h"
#include "project/handles/src_handle_map.h"

namespace handles_test {

inline constexpr CLSID CLSID_TestMapsOwner = MakeGuid("a0000000-0000-0000-0000-0000000000f1");

// Holds both maps and serves the source-handle map under the current
// execution context, as the project does.
class TestMapsOwner : public TComObjectRoot, public TMapPropertyObject, public ISrcHandle2ObjectMap {
 public:
  TestMapsOwner() : sources(static_cast<IPropertyObject*>(this)) {}
  virtual ~TestMapsOwner() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject, ISrcHandle2ObjectMap>(this, iid, ppv);
  }
  HRESULT FinalConstruct() { return TMapPropertyObjectImp::FinalConstruct(); }
  void FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }
  IPropertyObjectFactory* GetMapFactory() override;

  HRESULT GetObjectBySrcHandle(const GUID* source, uint32_t handle, IPropertyObject** out) override {
    return sources.Find(*source, handle, out);
  }
  HRESULT SetObjectSrcHandle(const GUID* source, uint32_t handle, IPropertyObject* object) override {
    return sources.Set(*source, handle, object, CurrentContext());
  }

  SrcHandle2ObjectMap sources;
  ObjWithEventsMaskMap masks;
};

ComPtr<TComObject<TestMapsOwner>> NewMapsOwner();

// An object-handle map of its own (not counted).
struct TestHandleMap final : IObjectHandleMapImpl {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// Records the posts of the objects it is attached to.
class PostRecorder : public TPOPostTarget {
 public:
  HRESULT ReceivePost(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    return S_OK;
  }
  int Count(int32_t action) const;
  std::vector<int32_t> actions;
};

struct HandleMapsTest : ::testing::Test {
  HandleMapsTest();
  IOleUndoManager* Manager() { return TEnvironment::From(env.Get())->GetUndoManager(); }
  ComPtr<IPropertyObject> NewPoint();
  ComPtr<IUnknown> env;
  THostFixture fixture;  // destroys what the test made, links and all
};

// The bytes left in a memory stream.
std::vector<uint8_t> BytesOf(IStream* stream);
ComPtr<IStream> StreamOf(const std::vector<uint8_t>& bytes);

}  // namespace handles_test
