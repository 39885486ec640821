/*
 * Answers handle queries for a project's objects over a table that its faces share. The project's
 * own handle is kept on the project, so calls that take an object first test whether it is the
 * project. GetHandleByObject tries the table, then the number the object carries, and only then
 * makes a new one.
 */
#include "platform/host/objects/host_object_handles.h"

#include "platform/framework/map_object.h"
#include "platform/host/objects/host_tear_off.h"

namespace {

// Two pointers can mean one object, so a is also compared by its identity. b is taken as given,
// which is why callers pass the project there.
bool IsSameObject(IPropertyObject* a, IPropertyObject* b) {
  if (a == b) return true;
  TMapPropertyObjectImp* m = a != nullptr ? a->GetMapObject() : nullptr;
  return m != nullptr && m->Identity() == b;
}

class ObjectHandleFace final : public THostTearOff<IObjectHandleMap> {
 public:
  ObjectHandleFace(IPropertyObject* project, std::shared_ptr<THostObjectHandleTable> table)
      : THostTearOff(project), table_(std::move(table)) {}

  HRESULT GetObjectByHandle(uint32_t handle, IPropertyObject** out) override {
    HRESULT hr = table_->GetObjectByHandle(handle, out);
    // Handle 0 is ruled out first because OwnHandle gives 0 for a project that has none.
    if (SUCCEEDED(hr) || handle == 0 || handle != OwnHandle()) return hr;
    *out = Object();
    Object()->AddRef();
    return S_OK;
  }

  HRESULT GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) override {
    if (out == nullptr) return E_POINTER;
    *out = 0;
    if (object == nullptr) return E_POINTER;
    if (IsSameObject(object, Object())) return ProjectHandle(create, assign, out);
    if (table_->GetHandleByObject(object, false, false, out) == S_OK) return S_OK;
    // An object that came with a handle (a loaded one) keeps it, unless
    // another object of the map holds that number already.
    uint32_t own = 0;
    object->get_Handle(&own);
    ComPtr<IPropertyObject> holder;
    // With project handle 7, an object carrying 12 is entered under 12 if that is free, even
    // without create. One carrying 7 or a taken number needs a new handle.
    if (own != 0 && own != OwnHandle() && table_->GetObjectByHandle(own, &holder) != S_OK) {
      HRESULT hr = table_->SetObjectHandle(object, own);
      if (SUCCEEDED(hr)) *out = own;
      return hr;
    }
    if (!create) return S_FALSE;
    SkipOwnHandle();
    return table_->GetHandleByObject(object, create, assign, out);
  }

  HRESULT SetObjectHandle(IPropertyObject* object, uint32_t handle) override {
    if (IsSameObject(object, Object())) return E_INVALIDARG;
    return table_->SetObjectHandle(object, handle);
  }
  HRESULT FlushHandles() override { return table_->FlushHandles(); }
  HRESULT ReserveHandles(size_t count, uint32_t highest) override { return table_->ReserveHandles(count, highest); }
  HRESULT EnterNewObject(IPropertyObject* object, uint32_t handle) override {
    if (IsSameObject(object, Object())) return E_INVALIDARG;
    return table_->EnterNewObject(object, handle);
  }

 private:
  uint32_t OwnHandle() {
    uint32_t own = 0;
    Object()->get_Handle(&own);
    return own;
  }
  // New handles never take the project's own number.
  void SkipOwnHandle() {
    const uint32_t own = OwnHandle();
    // If the project holds 7 and 7 is next, the table goes on with 8. This must run before the
    // table makes a handle.
    if (own != 0 && table_->NextHandle() == own) table_->SetNextHandle(own + 1);
  }
  HRESULT ProjectHandle(BOOL create, BOOL assign, uint32_t* out) {
    *out = OwnHandle();
    if (*out != 0) return S_OK;
    if (!create) return S_FALSE;
    const uint32_t next = table_->NextHandle();  // past every handle of the map
    // A next handle of 0 means that no number is left.
    if (next == 0) return E_OUTOFMEMORY;
    table_->SetNextHandle(next + 1);
    if (assign) Object()->set_Handle(next);
    *out = next;
    return S_OK;
  }

  std::shared_ptr<THostObjectHandleTable> table_;
};

}  // namespace

HRESULT CreateObjectHandleFace(IPropertyObject* project, std::shared_ptr<THostObjectHandleTable> table, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (project == nullptr || !table) return E_POINTER;
  auto* face = new ObjectHandleFace(project, std::move(table));
  *out = static_cast<IObjectHandleMap*>(face);
  return S_OK;
}
