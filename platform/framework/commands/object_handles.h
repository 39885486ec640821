// Object handles: the numbers under which a job's objects are stored in
// its file and referred to by its streams. Handles start at 1; 0 is none.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/framework/flat_map.h"
#include "platform/framework/property_object.h"
#include "platform/framework/zeroed_array.h"

// The handle is not in the map.
inline constexpr HRESULT kHandleUnknown = E_INVALIDARG;

struct IObjectHandleMap : IUnknown {
  // S_OK and the object, add-referenced; kHandleUnknown and null otherwise.
  virtual HRESULT GetObjectByHandle(uint32_t handle, IPropertyObject** out) = 0;
  // The object's handle. Without one: with create, the next handle is given
  // out and entered (with assign also stored on the object, set_Handle),
  // S_OK; without create, 0 and S_FALSE.
  virtual HRESULT GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) = 0;
  // Enters the pair, dropping the object's former handle and the handle's
  // former object; the next handle given out is past it.
  virtual HRESULT SetObjectHandle(IPropertyObject* object, uint32_t handle) = 0;
  virtual HRESULT FlushHandles() = 0;
  // Room for `count` more pairs with handles up to `highest` (a read that
  // enters all the objects of a file), so that the map does not grow on
  // the way. Enters nothing.
  virtual HRESULT ReserveHandles(size_t count, uint32_t highest) = 0;
  // Enters an object a read has just made, which no handle of the map
  // names yet, under `handle` (dropping the handle's former object): there
  // is no former handle of it to look for.
  virtual HRESULT EnterNewObject(IPropertyObject* object, uint32_t handle) = 0;
};
KV_DEFINE_IID(IObjectHandleMap, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1085");

// The map keeps a reference to each object in it, so a handle never names
// an object that is gone. Emptying it keeps the counter: a handle given out
// once is not given out again by the same map.
class IObjectHandleMapImpl : public IObjectHandleMap {
 public:
  IObjectHandleMapImpl() = default;
  IObjectHandleMapImpl(const IObjectHandleMapImpl&) = delete;
  IObjectHandleMapImpl& operator=(const IObjectHandleMapImpl&) = delete;
  virtual ~IObjectHandleMapImpl();

  HRESULT GetObjectByHandle(uint32_t handle, IPropertyObject** out) override;
  HRESULT GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) override;
  HRESULT SetObjectHandle(IPropertyObject* object, uint32_t handle) override;
  HRESULT FlushHandles() override;
  HRESULT ReserveHandles(size_t count, uint32_t highest) override;
  HRESULT EnterNewObject(IPropertyObject* object, uint32_t handle) override;

  void Flush() { FlushHandles(); }
  // Takes the object out of the map; S_FALSE when it was not in it.
  HRESULT Erase(IPropertyObject* object);
  uint32_t NextHandle() const { return next_handle_; }
  // Never moves the counter back below a handle in use.
  void SetNextHandle(uint32_t next);
  size_t HandleCount() const { return entries_; }

 private:
  IPropertyObject* ObjectOf(uint32_t handle) const;
  // The object's handle, 0 when it has none here.
  uint32_t HandleOf(IPropertyObject* object);
  void IndexNewObjects();
  void PutHandle(uint32_t handle, IPropertyObject* object);
  // The array holds the handles below `size` from now on.
  void GrowDense(size_t size);
  void DropHandle(uint32_t handle);

  // A job's handles are mostly 1..N, given out in order: those below
  // dense_.size() sit in a plain array, any other in a hash map. Both hold
  // a reference to their object.
  TZeroedArray<IPropertyObject*> dense_;
  TFlatMap<uint32_t, IPropertyObject*> sparse_;
  // Objects by handle for the way back, but for the new objects a read
  // entered in the array, which carry their handle themselves (set_Handle):
  // those are found by it, and only an object not found so is a reason to
  // enter them here, once. A job that is loaded and closed never needs it.
  TFlatMap<IPropertyObject*, uint32_t> by_object_;
  uint32_t unindexed_from_ = 0, unindexed_to_ = 0;  // array handles that may be missing there
  std::atomic<bool> unindexed_{false};
  std::mutex index_mutex_;  // readers on two threads may both find them missing
  size_t entries_ = 0;
  uint32_t next_handle_ = 1;
};
