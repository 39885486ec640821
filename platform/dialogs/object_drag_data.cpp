#include "platform/dialogs/object_drag_data.h"

#include "platform/framework/object_sets.h"

namespace {

// What a medium of the in-process format holds: the dragged objects, kept
// alive by the medium until the reader releases it.
class DraggedObjects : public IUnknown {
 public:
  explicit DraggedObjects(ComPtr<IPropertyObjectSet> objects) : objects_(std::move(objects)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid != IID_OF(IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  IPropertyObjectSet* Objects() const { return objects_.Get(); }

 private:
  virtual ~DraggedObjects() = default;
  ULONG refs_ = 1;
  ComPtr<IPropertyObjectSet> objects_;
};

ComPtr<IPropertyObjectSet> CopyOf(IPropertyObjectSet* set) {
  ComPtr<IPropertyObjectSet> copy;
  if (KVCoCreateFastPropertyObjectSet(false, &copy) != S_OK || !copy) return {};
  for (uint32_t i = 0, n = set != nullptr ? set->count() : 0; i < n; ++i) {
    ComPtr<IPropertyObject> o;
    if (set->get_at(i, &o) == S_OK && o) copy->insert(o.Get(), 0, nullptr, -1);
  }
  return copy;
}

HRESULT ReadObjects(IDataObject* data, IPropertyObjectSet** out) {
  FORMATETC format;
  format.cfFormat = GetDragDropFormatInproc();
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = 0;
  format.tymed = TYMED_ISTORAGE;
  STGMEDIUM medium;
  HRESULT hr = data->GetData(&format, &medium);
  if (FAILED(hr)) return hr;
  hr = ReadFromDragDropStorage(medium, out);
  ReleaseStgMedium(&medium);
  return hr;
}

}  // namespace

CLIPFORMAT GetDragDropFormatInproc() { return 0xC3F1; }

CDragDropDataObject* CDragDropDataObject::Create() { return new CDragDropDataObject(); }

HRESULT CDragDropDataObject::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (riid != IID_OF(IUnknown) && riid != IID_IDataObject) return E_NOINTERFACE;
  *out = static_cast<IDataObject*>(this);
  AddRef();
  return S_OK;
}

ULONG CDragDropDataObject::AddRef() { return ++refs_; }

ULONG CDragDropDataObject::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT CDragDropDataObject::SetObjects(IPropertyObjectSet* set) {
  if (set == nullptr) return E_POINTER;
  ComPtr<IPropertyObjectSet> copy = CopyOf(set);
  if (!copy) return E_OUTOFMEMORY;
  objects_ = copy;
  return S_OK;
}

HRESULT CDragDropDataObject::QueryGetData(FORMATETC* format) {
  if (format == nullptr) return E_INVALIDARG;
  if (format->cfFormat != GetDragDropFormatInproc()) return DV_E_FORMATETC;
  if ((format->tymed & TYMED_ISTORAGE) == 0) return DV_E_TYMED;
  return S_OK;
}

HRESULT CDragDropDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (medium == nullptr) return E_INVALIDARG;
  HRESULT hr = QueryGetData(format);
  if (hr != S_OK) return hr;
  if (!objects_) return DV_E_FORMATETC;
  medium->tymed = TYMED_ISTORAGE;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = new DraggedObjects(objects_);
  return S_OK;
}

bool IsSourceInproc(IDataObject* data) {
  if (data == nullptr) return false;
  FORMATETC format;
  format.cfFormat = GetDragDropFormatInproc();
  format.tymed = TYMED_ISTORAGE;
  return data->QueryGetData(&format) == S_OK;
}

bool IsCLSIDPresent(IDataObject* data, REFCLSID clsid) {
  if (data == nullptr) return false;
  ComPtr<IPropertyObjectSet> objects;
  if (ReadObjects(data, &objects) != S_OK || !objects) return false;
  for (uint32_t i = 0, n = objects->count(); i < n; ++i) {
    ComPtr<IPropertyObject> o;
    if (objects->get_at(i, &o) == S_OK && o && o->is_GUID(clsid) == S_OK) return true;
  }
  return false;
}

HRESULT ReadFromDragDropStorage(const STGMEDIUM& medium, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* dragged = medium.tymed == TYMED_ISTORAGE ? dynamic_cast<DraggedObjects*>(medium.pUnkForRelease) : nullptr;
  if (dragged == nullptr) return E_INVALIDARG;
  ComPtr<IPropertyObjectSet> copy = CopyOf(dragged->Objects());
  if (!copy) return E_OUTOFMEMORY;
  *out = copy.Get();
  (*out)->AddRef();
  return S_OK;
}
