#include "platform/framework/wrappers.h"

#include "platform/framework/image_index.h"

#include <algorithm>
#include <memory>

#include "platform/framework/object_insertion.h"

#include "platform/framework/map_factory.h"
#include "platform/framework/object_sets.h"

HRESULT TComPropertyObject::get_value(int32_t id, yq_com::bin_value& value, int32_t index) const {
  return object_ ? object_->get_Value(id, &value, index) : E_POINTER;
}

HRESULT TComPropertyObject::set_value(int32_t id, const yq_com::bin_value& value, int32_t index, bool notify,
                                      POExecutionContext* ctx) const {
  return object_ ? object_->set_Value(id, value, index, notify, ctx) : E_POINTER;
}

HRESULT TComPropertyObject::set_value_mult(int32_t id, int32_t first, int32_t last, const yq_com::bin_value& value,
                                           bool notify, POExecutionContext* ctx) const {
  if (!object_) return E_POINTER;
  if (first < 0 || last < first) return E_INVALIDARG;
  for (int32_t index = first; index <= last; ++index) {
    const HRESULT hr = object_->set_Value(id, value, index, notify, ctx);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT TComPropertyObject::set_value_dims(int32_t id, uint32_t count, bool notify, POExecutionContext* ctx) const {
  return object_ ? object_->set_ValueDims(id, count, notify, ctx) : E_POINTER;
}

TComPropertyObject TComPropertyObject::get_object(int32_t id) const {
  ComPtr<IPropertyObject> o;
  if (object_) object_->get_Object(id, &o, 0);
  return TComPropertyObject(o.Get());
}

HRESULT TComPropertyObject::set_object(int32_t id, IPropertyObject* object, bool notify, POExecutionContext* ctx,
                                       int32_t index) const {
  return object_ ? object_->set_Object(id, object, notify, ctx, index) : E_POINTER;
}

HRESULT TComPropertyObject::copy(IPropertyObject* target, bool notify, POExecutionContext* ctx) const {
  if (!object_) return E_POINTER;
  CurrentContextState state(ctx, notify);
  return object_->CopyObject(target, 0, ctx);
}

HRESULT TComPropertyObject::destroy(bool notify, POExecutionContext* ctx) const {
  return object_ ? object_->DestroyObject(notify, ctx) : E_POINTER;
}

TComPropertyObject TComPropertyObject::find_by_key(int32_t id, const GUID* clsid,
                                                   const yq_com::bin_value& key) const {
  if (!object_) return {};
  return TComPropertyObjectSet(object_.Get(), id, clsid).find_by_key(key);
}

HRESULT TComPropertyObject::insert_objects(IPropertyObjectSet* set, uint32_t flags, uint32_t,
                                           POExecutionContext* ctx) const {
  if (!object_ || set == nullptr) return E_POINTER;
  // A target that merges what it is given (a job document taking a whole
  // job) does so itself; any other target simply becomes the owner.
  ComPtr<IPropertyObjectInsertion> merging;
  object_->QueryInterface(IID_OF(IPropertyObjectInsertion), merging.AsVoidOut());
  std::vector<ComPtr<IPropertyObject>> objects;
  IPropertyObjectIterator* it = nullptr;
  HRESULT hr = set->enumerate(&it);
  if (FAILED(hr)) return hr;
  for (; it->valid(); ++(*it)) objects.emplace_back(it->current());
  delete it;
  for (const ComPtr<IPropertyObject>& o : objects) {
    hr = merging ? merging->Insert(o.Get(), flags, ctx)
                 : o->set_Object(kPropOwner, object_.Get(), CurrentNotify(), ctx, -1);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT TComPropertyObject::set_handle(uint32_t handle) const {
  return object_ ? object_->set_Handle(handle) : E_POINTER;
}

int32_t TComPropertyObject::get_image_index(IObjectFilter* filter) const {
  if (!object_) return -1;
  ComPtr<IPropertyObjectImageIndex> pictured;
  if (FAILED(object_->QueryInterface(IID_OF(IPropertyObjectImageIndex), pictured.AsVoidOut())) || !pictured)
    return -1;
  int32_t index = -1;
  if (pictured->GetImageIndex(filter, &index) != S_OK) return -1;
  return index;
}

TComPropertyObjectFactory::TComPropertyObjectFactory(REFCLSID clsid) { KVGetPropertyObjectFactory(clsid, &factory_); }

TComPropertyObject TComPropertyObjectFactory::NewObj(IUnknown* owner) const {
  ComPtr<IPropertyObject> o;
  if (factory_) KVCreatePropertyObject(factory_.Get(), owner, &o);
  return TComPropertyObject(o.Get());
}

YString TComPropertyObjectFactory::get_default_name() const { return factory_ ? factory_->get_name() : YString(); }

std::vector<int32_t> TComPropertyObjectFactory::enumerate() const {
  std::vector<int32_t> ids;
  int32_t id = 0;
  for (uint32_t i = 0; factory_ && factory_->EnumerateProp(i, &id) == S_OK; ++i) ids.push_back(id);
  return ids;
}

uint32_t TComPropertyObjectFactory::get_flags(int32_t id) const {
  uint32_t flags = 0;
  if (!factory_ || FAILED(factory_->get_PropFlags(id, &flags))) return 0;
  return flags;
}

_bin_value_descr TComPropertyObjectFactory::get_type(int32_t id) const {
  _bin_value_descr descr{0, 0, 1};
  if (!factory_ || FAILED(factory_->get_PropType(id, &descr))) return _bin_value_descr{0, 0, 1};
  return descr;
}

void* TComPropertyObjectFactory::create_image_list(int32_t kind) const {
  if (!factory_ || kind != kImageListSmallIcons) return nullptr;
  void* list = nullptr;
  if (FAILED(factory_->CreateImageList(&list))) return nullptr;
  return list;
}

TComPropertyObjectSet::TComPropertyObjectSet(IPropertyObject* object, int32_t code, const GUID* clsid) {
  if (object != nullptr) object->get_Members(code, clsid, &set_);
}

TComPropertyObjectSet TComPropertyObjectSet::NewObj(int32_t kind, bool flag) {
  ComPtr<IPropertyObjectSet> s;
  if (kind == 1)
    KVCoCreateFastPropertyObjectSet(flag, &s);
  else
    KVCoCreateMapPropertyObjectSet(nullptr, flag, kPropKey, flag, &s);
  return TComPropertyObjectSet(s.Get());
}

IPropertyObjectIterator* TComPropertyObjectSet::enumerate(int32_t) const {
  IPropertyObjectIterator* it = nullptr;
  if (set_) set_->enumerate(&it);
  return it;
}

IPropertyObjectIterator* TComPropertyObjectSet::reverse_enumerate(int32_t) const {
  IPropertyObjectIterator* it = nullptr;
  if (set_) set_->reverse_enumerate(&it);
  return it;
}

TComPropertyObject TComPropertyObjectSet::get_at(uint32_t index) const {
  ComPtr<IPropertyObject> o;
  if (set_) set_->get_at(index, &o);
  return TComPropertyObject(o.Get());
}

uint32_t TComPropertyObjectSet::count() const { return set_ ? set_->count() : 0; }

HRESULT TComPropertyObjectSet::insert(IPropertyObject* object, bool notify) const {
  return insert_ex(object, notify, CurrentContext(), -1);
}

HRESULT TComPropertyObjectSet::insert_ex(IPropertyObject* object, bool notify, POExecutionContext* ctx,
                                         int32_t index) const {
  return set_ ? set_->insert(object, notify, ctx, index) : E_POINTER;
}

HRESULT TComPropertyObjectSet::erase(IPropertyObject* object, bool notify, bool in_context) const {
  return erase_ex(object, notify, in_context ? CurrentContext() : nullptr);
}

HRESULT TComPropertyObjectSet::erase_ex(IPropertyObject* object, bool notify, POExecutionContext* ctx) const {
  return set_ ? set_->erase(object, notify, ctx) : E_POINTER;
}

TComPropertyObject TComPropertyObjectSet::find_by_key(const yq_com::bin_value& key) const {
  ComPtr<IPropertyObject> o;
  if (set_) set_->find_by_key(key, &o);
  return TComPropertyObject(o.Get());
}

HRESULT TComPropertyObjectSet::flush(bool notify, POExecutionContext* ctx) const {
  return set_ ? set_->flush(notify, ctx) : E_POINTER;
}

namespace {

// A bottom-up merge sort: stable, and every step takes exactly one element
// from one of two runs, so whatever the comparator answers each member is
// placed once.
void StableMergeSort(std::vector<ComPtr<IPropertyObject>>& items, const TComPropertyObjectSet::Comparator& compare) {
  const size_t n = items.size();
  std::vector<ComPtr<IPropertyObject>> scratch(n);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t left = 0; left < n; left += 2 * width) {
      const size_t mid = std::min(left + width, n);
      const size_t right = std::min(left + 2 * width, n);
      size_t a = left, b = mid, out = left;
      // The left run wins ties: that keeps equal members in set order.
      while (a < mid && b < right)
        scratch[out++] = compare(items[b].Get(), items[a].Get()) < 0 ? std::move(items[b++]) : std::move(items[a++]);
      while (a < mid) scratch[out++] = std::move(items[a++]);
      while (b < right) scratch[out++] = std::move(items[b++]);
    }
    items.swap(scratch);
  }
}

}  // namespace

TComPropertyObjectSet TComPropertyObjectSet::SortedCopy(const Comparator& compare) const {
  if (!set_) return TComPropertyObjectSet();
  std::vector<ComPtr<IPropertyObject>> members;
  members.reserve(set_->count());
  IPropertyObjectIterator* raw = nullptr;
  if (SUCCEEDED(set_->enumerate(&raw)) && raw != nullptr) {
    std::unique_ptr<IPropertyObjectIterator> it(raw);
    for (; it->valid(); (*it)++) members.emplace_back(it->current());
  }
  if (compare) StableMergeSort(members, compare);
  TComPropertyObjectSet sorted = NewObj(1, false);
  for (const auto& member : members) sorted.insert_ex(member.Get(), false, nullptr, -1);
  return sorted;
}
