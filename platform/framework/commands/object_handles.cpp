#include "platform/framework/commands/object_handles.h"

HRESULT IObjectHandleMapImpl::GetObjectByHandle(uint32_t handle, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto it = by_handle_.find(handle);
  if (it == by_handle_.end()) return kHandleUnknown;
  *out = it->second.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT IObjectHandleMapImpl::GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  if (object == nullptr) return E_POINTER;
  if (auto it = by_object_.find(object); it != by_object_.end()) {
    *out = it->second;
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
  Erase(object);
  if (auto old = by_handle_.find(handle); old != by_handle_.end()) {
    by_object_.erase(old->second.Get());
    by_handle_.erase(old);
  }
  by_handle_.emplace(handle, ComPtr<IPropertyObject>(object));
  by_object_.emplace(object, handle);
  if (next_handle_ != 0 && handle >= next_handle_) next_handle_ = handle + 1;  // 0 after the last handle: no more to give
  return S_OK;
}

HRESULT IObjectHandleMapImpl::FlushHandles() {
  std::map<uint32_t, ComPtr<IPropertyObject>> dropped;
  dropped.swap(by_handle_);  // released after the map is consistent again
  by_object_.clear();
  return S_OK;
}

HRESULT IObjectHandleMapImpl::Erase(IPropertyObject* object) {
  auto it = by_object_.find(object);
  if (it == by_object_.end()) return S_FALSE;
  ComPtr<IPropertyObject> keep = by_handle_[it->second];
  by_handle_.erase(it->second);
  by_object_.erase(it);
  return S_OK;
}

void IObjectHandleMapImpl::SetNextHandle(uint32_t next) {
  uint32_t floor = by_handle_.empty() ? 1 : by_handle_.rbegin()->first + 1;
  if (!by_handle_.empty() && floor == 0) {
    next_handle_ = 0;
    return;
  }
  next_handle_ = next < floor ? floor : next;
}
