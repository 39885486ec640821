#include "platform/framework/commands/object_handles.h"

#include <algorithm>

IObjectHandleMapImpl::~IObjectHandleMapImpl() { FlushHandles(); }

IPropertyObject* IObjectHandleMapImpl::ObjectOf(uint32_t handle) const {
  if (handle < dense_.size()) return dense_[handle];
  const auto* found = sparse_.Find(handle);
  return found ? *found : nullptr;
}

uint32_t IObjectHandleMapImpl::HandleOf(IPropertyObject* object) {
  if (unindexed_.load(std::memory_order_acquire)) {
    // An object that names itself by a handle the array gives back is
    // there under it, and only there: an object has one handle here.
    uint32_t own = 0;
    object->get_Handle(&own);
    if (own != 0 && own < dense_.size() && dense_[own] == object) return own;
    IndexNewObjects();
  }
  const uint32_t* handle = by_object_.Find(object);
  return handle != nullptr ? *handle : 0;
}

void IObjectHandleMapImpl::IndexNewObjects() {
  std::lock_guard lock(index_mutex_);
  if (!unindexed_.load(std::memory_order_relaxed)) return;
  const auto to = static_cast<uint32_t>(std::min<uint64_t>(unindexed_to_, dense_.size()));
  for (uint32_t h = unindexed_from_; h < to; ++h)
    if (IPropertyObject* object = dense_[h]) by_object_.Put(object, h);
  unindexed_from_ = unindexed_to_ = 0;
  unindexed_.store(false, std::memory_order_release);
}

void IObjectHandleMapImpl::PutHandle(uint32_t handle, IPropertyObject* object) {
  object->AddRef();
  by_object_.Put(object, handle);
  ++entries_;
  // The array grows while it stays at least half full, so a far handle (a
  // damaged file's) never makes it huge.
  if (handle >= dense_.size() && handle <= 2 * entries_ + 1024)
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
  const size_t entries = entries_ + count;
  // The same rule as entering one by one: the array stays at least half full.
  if (highest >= dense_.size() && highest <= 2 * entries + 1024) GrowDense(size_t{highest} + 1);
  // The way back is needed at once only for what the array cannot hold.
  if (highest >= dense_.size()) by_object_.Reserve(by_object_.size() + count);
  return S_OK;
}

HRESULT IObjectHandleMapImpl::EnterNewObject(IPropertyObject* object, uint32_t handle) {
  if (object == nullptr) return E_POINTER;
  if (handle == 0) return E_INVALIDARG;
  if (ObjectOf(handle) != nullptr) DropHandle(handle);
  if (handle < dense_.size()) {
    object->AddRef();
    dense_[handle] = object;
    ++entries_;
    std::lock_guard lock(index_mutex_);
    if (!unindexed_.load(std::memory_order_relaxed)) {
      unindexed_from_ = handle;
      unindexed_to_ = handle + 1;
    } else {
      unindexed_from_ = std::min(unindexed_from_, handle);
      unindexed_to_ = std::max(unindexed_to_, handle + 1);
    }
    unindexed_.store(true, std::memory_order_release);
  } else {
    PutHandle(handle, object);
  }
  if (next_handle_ != 0 && handle >= next_handle_) next_handle_ = handle + 1;  // as SetObjectHandle moves it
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
  --entries_;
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
  if (const uint32_t handle = HandleOf(object); handle != 0) {
    *out = handle;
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
  if (ObjectOf(handle) != nullptr || HandleOf(object) != 0) {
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
  dropped.reserve(entries_);
  for (size_t h = 0; h < dense_.size(); ++h)
    if (dense_[h] != nullptr) dropped.push_back(dense_[h]);
  sparse_.ForEach([&](uint32_t, IPropertyObject* object) { dropped.push_back(object); });
  dense_.Clear();
  sparse_.Clear();
  by_object_.Clear();
  entries_ = 0;
  {
    std::lock_guard lock(index_mutex_);
    unindexed_from_ = unindexed_to_ = 0;
    unindexed_.store(false, std::memory_order_release);
  }
  for (IPropertyObject* object : dropped) object->Release();
  return S_OK;
}

HRESULT IObjectHandleMapImpl::Erase(IPropertyObject* object) {
  const uint32_t handle = HandleOf(object);
  if (handle == 0) return S_FALSE;
  DropHandle(handle);
  return S_OK;
}

void IObjectHandleMapImpl::SetNextHandle(uint32_t next) {
  uint32_t highest = 0;
  for (size_t h = dense_.size(); h-- > 0;)
    if (dense_[h] != nullptr) {
      highest = static_cast<uint32_t>(h);
      break;
    }
  sparse_.ForEach([&](uint32_t h, IPropertyObject*) { highest = std::max(highest, h); });
  if (entries_ != 0 && highest == UINT32_MAX) {
    next_handle_ = 0;
    return;
  }
  const uint32_t floor = highest + 1;
  next_handle_ = next < floor ? floor : next;
}
