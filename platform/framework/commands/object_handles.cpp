#include "platform/framework/commands/object_handles.h"

#include <algorithm>

IObjectHandleMapImpl::~IObjectHandleMapImpl() { FlushHandles(); }

IPropertyObject* IObjectHandleMapImpl::ObjectOf(uint32_t handle) const {
  if (handle < dense_.size()) return dense_[handle];
  const auto* found = sparse_.Find(handle);
  return found ? *found : nullptr;
}

void IObjectHandleMapImpl::PutHandle(uint32_t handle, IPropertyObject* object) {
  object->AddRef();
  by_object_.Put(object, handle);
  // The array grows while it stays at least half full, so a far handle (a
  // damaged file's) never makes it huge.
  if (handle >= dense_.size() && handle <= 2 * by_object_.size() + 1024)
    GrowDense(std::max<size_t>(size_t{handle} + 1, dense_.size() + dense_.size() / 2));
  if (handle < dense_.size())
    dense_[handle] = object;
  else
    sparse_.Put(handle, object);
}

void IObjectHandleMapImpl::GrowDense(size_t size) {
  dense_.Grow(size);
  std::vector<uint32_t> moved;
  sparse_.ForEach([&](uint32_t h, IPropertyObject*) {
    if (h < size) moved.push_back(h);
  });
  for (uint32_t h : moved) {
    dense_[h] = *sparse_.Find(h);
    sparse_.Erase(h);
  }
}

HRESULT IObjectHandleMapImpl::ReserveHandles(size_t count, uint32_t highest) {
  const size_t entries = by_object_.size() + count;
  by_object_.Reserve(entries);
  // The same rule as entering one by one: the array stays at least half full.
  if (highest >= dense_.size() && highest <= 2 * entries + 1024) GrowDense(size_t{highest} + 1);
  return S_OK;
}

void IObjectHandleMapImpl::DropHandle(uint32_t handle) {
  IPropertyObject* object = ObjectOf(handle);
  if (object == nullptr) return;
  if (handle < dense_.size())
    dense_[handle] = nullptr;
  else
    sparse_.Erase(handle);
  by_object_.Erase(object);
  object->Release();  // last: letting go may reach this map again
}

HRESULT IObjectHandleMapImpl::GetObjectByHandle(uint32_t handle, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = ObjectOf(handle);
  if (*out == nullptr) return kHandleUnknown;
  (*out)->AddRef();
  return S_OK;
}

HRESULT IObjectHandleMapImpl::GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  if (object == nullptr) return E_POINTER;
  if (const uint32_t* handle = by_object_.Find(object)) {
    *out = *handle;
    return S_OK;
  }
  if (!create) return S_FALSE;
  if (next_handle_ == 0) return E_OUTOFMEMORY;  // every handle has been given out
  const uint32_t handle = next_handle_;
  HRESULT hr = SetObjectHandle(object, handle);
  if (FAILED(hr)) return hr;
  if (assign) object->set_Handle(handle);
  *out = handle;
  return S_OK;
}

HRESULT IObjectHandleMapImpl::SetObjectHandle(IPropertyObject* object, uint32_t handle) {
  if (object == nullptr) return E_POINTER;
  if (handle == 0) return E_INVALIDARG;
  // A read enters new objects under free handles: then there is nothing to
  // take out first, and nothing of the object to keep alive meanwhile.
  if (ObjectOf(handle) != nullptr || by_object_.Find(object) != nullptr) {
    ComPtr<IPropertyObject> keep(object);
    Erase(object);
    DropHandle(handle);
  }
  PutHandle(handle, object);
  if (next_handle_ != 0 && handle >= next_handle_) next_handle_ = handle + 1;  // 0 after the last handle: no more to give
  return S_OK;
}

HRESULT IObjectHandleMapImpl::FlushHandles() {
  // Released after the map is empty again: letting go may reach it.
  std::vector<IPropertyObject*> dropped;
  dropped.reserve(by_object_.size());
  by_object_.ForEach([&](IPropertyObject* object, uint32_t) { dropped.push_back(object); });
  dense_.Clear();
  sparse_.Clear();
  by_object_.Clear();
  for (IPropertyObject* object : dropped) object->Release();
  return S_OK;
}

HRESULT IObjectHandleMapImpl::Erase(IPropertyObject* object) {
  const uint32_t* handle = by_object_.Find(object);
  if (handle == nullptr) return S_FALSE;
  DropHandle(*handle);
  return S_OK;
}

void IObjectHandleMapImpl::SetNextHandle(uint32_t next) {
  uint32_t highest = 0;
  by_object_.ForEach([&](IPropertyObject*, uint32_t h) { highest = std::max(highest, h); });
  if (by_object_.size() != 0 && highest == UINT32_MAX) {
    next_handle_ = 0;
    return;
  }
  const uint32_t floor = highest + 1;
  next_handle_ = next < floor ? floor : next;
}
