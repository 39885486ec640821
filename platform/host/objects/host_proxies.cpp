// One proxy kind per row kind. Each finds its slot in the object by the
// row's id, so a base class's proxy serves the objects of every subclass.
#include <cstring>

#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/undo_units.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_forwarding.h"
#include "platform/host/objects/host_observation_ends.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

// Owner chains deeper than this are refused by the framework long before.
constexpr int kMaxOwnerDepth = 64;

THostObject* Host(TMapPropertyObjectImp* o) { return static_cast<THostObject*>(o); }

// The events a row's change raises on other objects (HostPropRow::raises),
// after the change itself went through. Writes without context and notice
// (loading, an owner letting go of its members) raise nothing.
void RaiseOnOthers(TMapPropertyObjectImp* o, const HostPropRow& row, IPropertyObject* left,
                   IPropertyObject* reached) {
  if (row.raises == 0 || (CurrentContext() == nullptr && !CurrentNotify())) return;
  if (row.raises_on != 0) {
    ComPtr<IPropertyObject> holder;
    o->Identity()->get_Object(row.raises_on, &holder, 0);
    if (holder) holder->SendEvent(row.raises, 0, 0, nullptr, 0);
    return;
  }
  if (left != nullptr) left->SendEvent(row.raises, 0, 0, nullptr, 0);
  if (reached != nullptr && reached != left) reached->SendEvent(row.raises, 0, 0, nullptr, 0);
}

HRESULT Raised(HRESULT hr, TMapPropertyObjectImp* o, const HostPropRow& row, IPropertyObject* left = nullptr,
               IPropertyObject* reached = nullptr) {
  if (FAILED(hr)) return hr;
  RaiseOnOthers(o, row, left, reached);
  if (row.followed_point && (CurrentContext() != nullptr || CurrentNotify()))
    FollowOccupationPoint(o->Identity(), CurrentNotify(), CurrentContext());
  return hr;
}

class HostProxy : public TPropertyProxy {
 public:
  HostProxy(const HostPropRow& row, uint32_t kind_flags)
      : TPropertyProxy(row.id, row.name, Descr(row), kind_flags | row.flags, 0), row_(row) {}
  static _bin_value_descr Descr(const HostPropRow& row) {
    if (row.kind == HostPropKind::kValue || row.kind == HostPropKind::kNamedLink) {
      _bin_value_descr d = DescrOf(row.type);
      d.count = row.count;
      return d;
    }
    return {kBinRecord, sizeof(void*), 1};
  }
  HRESULT IsValidEmpty(TMapPropertyObjectImp*) override { return row_.read_only ? S_FALSE : S_OK; }

 protected:
  // The row's key in the object's store. A base class's proxy serves the
  // objects of every subclass, where the row may sit elsewhere.
  uint8_t RowIn(TMapPropertyObjectImp* o) const { return static_cast<uint8_t>(Host(o)->RowIndex(row_.id)); }
  THostStore& StoreOf(TMapPropertyObjectImp* o) { return Host(o)->Store(); }
  const HostPropRow& row_;
};

class ValueProxy final : public HostProxy {
 public:
  explicit ValueProxy(const HostPropRow& row) : HostProxy(row, 0) {}

  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t index) override {
    ComPtr<IPropertyObject> target;
    int32_t element = 0;
    if (ForwardedTarget(Host(o), row_, target, &element))
      return target->get_Value(row_.id, out, row_.forward_index != 0 ? element : index);
    if (row_.derive != nullptr) {
      TStoredBinValue v;
      HRESULT hr = row_.derive(Host(o), &v);
      if (FAILED(hr)) return hr;
      return out->Assign(v);
    }
    // A single value is element 0; a read of any later element finds none,
    // as a read past the end of a list does.
    if (row_.count == 1 && index > 0) return out->Assign(EmptyValue());
    const THostElement e = StoreOf(o).Element(RowIn(o), static_cast<uint32_t>(Index(index)));
    if (row_.zero_filled && Index(index) >= StoreOf(o).ElementCount(RowIn(o))) {
      const uint64_t zero = 0;
      return out->Assign(DescrOf(row_.type), &zero, 1);
    }
    if (!e.present()) return out->Assign(EmptyValue());
    return out->Assign(DescrOf(row_.type), e.data, 1);
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* o, void* data, int32_t index) override {
    TStoredBinValue v;
    HRESULT hr = GetValue(o, &v, index);
    if (FAILED(hr)) return hr;
    return CopyToTyped(v, DescrOf(row_.type), data);
  }
  HRESULT SetValue(TMapPropertyObjectImp* o, const yq_com::bin_value& v, int32_t index) override {
    if (row_.read_only) return KV_E_READ_ONLY;
    if (HRESULT hr = WriteThroughLink(o, v); hr != S_FALSE) return hr;
    if (v.GetType() == kBinNone) return row_.count == 1 || index < 0 ? SetEmpty(o, index) : ClearElement(o, index);
    TStoredBinValue value;
    HRESULT hr = ConvertToHeld(row_.type, v, &value);
    if (FAILED(hr)) return hr;
    THostStore& store = StoreOf(o);
    const uint8_t row = RowIn(o);
    if (row_.count == 1) {
      const THostElement held = store.Element(row, 0);
      if (held.present() && held.size == value.GetByteSize() && std::memcmp(held.data, value.GetData(), held.size) == 0)
        return S_OK;
      TStoredBinValue old = held.present() ? TStoredBinValue(DescrOf(row_.type), held.data) : EmptyValue();
      store.SetSingle(row, value.GetData(), value.GetByteSize());
      return Raised(o->OnSetValue(row_.id, old, value, 0), o, row_);
    }
    const size_t at = Index(index);
    const uint32_t count = store.ElementCount(row);
    // Elements are written in place or appended one past the end.
    if (row_.count > 1 && at >= row_.count) return E_INVALIDARG;
    if (at > count) {
      if (!row_.zero_filled) return E_INVALIDARG;
      std::vector<TStoredBinValue> grown = Host(o)->Elements(row_.id);
      const uint64_t zero = 0;
      grown.resize(at, TStoredBinValue(DescrOf(row_.type), &zero));
      grown.push_back(value);
      return Raised(Host(o)->ReplaceElements(row_.id, std::move(grown)), o, row_);
    }
    const THostElement held = at < count ? store.Element(row, static_cast<uint32_t>(at)) : THostElement{};
    TStoredBinValue old = held.present() ? TStoredBinValue(DescrOf(row_.type), held.data) : EmptyValue();
    if (at < count && old.SameAs(value)) return S_OK;
    store.SetElement(row, static_cast<uint32_t>(at), value.GetData(), value.GetByteSize());
    return Raised(o->OnSetValue(row_.id, old, value, static_cast<int32_t>(at)), o, row_);
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* o, const void* data, int32_t n) override {
    if (row_.type == HostValueType::kText) return SetValue(o, TStoredBinValue::Text(*static_cast<const YString*>(data)), n);
    return SetValue(o, TStoredBinValue(DescrOf(row_.type), data), n);
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& v, int32_t) override {
    if (row_.read_only) return KV_E_READ_ONLY;
    TStoredBinValue value;
    return v.GetType() == kBinNone ? S_OK : ConvertToHeld(row_.type, v, &value);
  }
  HRESULT IsEmpty(TMapPropertyObjectImp* o, int32_t index) override {
    if (row_.derive != nullptr) return Index(index) < StoreOf(o).ElementCount(RowIn(o)) ? 0 : 1;
    TStoredBinValue v;
    return SUCCEEDED(GetValue(o, &v, index)) && v.GetType() != kBinNone ? 0 : 1;
  }
  // None written to the last element of a list removes it (the undo of an
  // append); written to one before the last it takes that element's value
  // alone (the undo of a write into an element that held none), never the
  // elements after it.
  HRESULT ClearElement(TMapPropertyObjectImp* o, int32_t index) {
    THostStore& store = StoreOf(o);
    const uint8_t row = RowIn(o);
    const uint32_t at = static_cast<uint32_t>(index);
    const uint32_t count = store.ElementCount(row);
    if (at >= count) return S_OK;
    if (at + 1 == count) return SetEmpty(o, index);
    const THostElement held = store.Element(row, at);
    if (!held.present()) return S_OK;
    TStoredBinValue old(DescrOf(row_.type), held.data);
    store.SetElement(row, at, nullptr, 0);
    return Raised(o->OnSetValue(row_.id, old, EmptyValue(), index), o, row_);
  }
  // On a multi-valued property an index keeps the elements before it.
  HRESULT SetEmpty(TMapPropertyObjectImp* o, int32_t index) override {
    if (row_.read_only) return KV_E_READ_ONLY;
    if (HRESULT hr = WriteThroughLink(o, EmptyValue()); hr != S_FALSE) return hr;
    THostStore& store = StoreOf(o);
    const uint8_t row = RowIn(o);
    const size_t keep = row_.count == 1 || index < 0 ? 0 : static_cast<size_t>(index);
    if (keep >= store.ElementCount(row)) return S_OK;
    if (row_.count == 1) {
      const THostElement held = store.Element(row, 0);
      TStoredBinValue old = held.present() ? TStoredBinValue(DescrOf(row_.type), held.data) : EmptyValue();
      store.ClearValues(row);
      return Raised(o->OnSetValue(row_.id, old, EmptyValue(), 0), o, row_);
    }
    std::vector<TStoredBinValue> rest = Host(o)->Elements(row_.id);
    rest.resize(keep);
    return Raised(Host(o)->ReplaceElements(row_.id, std::move(rest)), o, row_);
  }

 private:
  size_t Index(int32_t index) const { return row_.count == 1 || index < 0 ? 0 : static_cast<size_t>(index); }
  // S_FALSE when the row writes the object's own storage. A row that falls
  // back on the linked value is always written here.
  HRESULT WriteThroughLink(TMapPropertyObjectImp* o, const yq_com::bin_value& v) {
    ComPtr<IPropertyObject> target;
    int32_t element = 0;
    if (row_.forward_index == 0 || !ForwardedTarget(Host(o), row_, target, &element)) return S_FALSE;
    return WriteForwarded(Host(o), row_, target.Get(), element, v);
  }
};

class LinkProxy : public HostProxy {
 public:
  explicit LinkProxy(const HostPropRow& row) : HostProxy(row, kPropFlagObject) {}
  HRESULT GetOwner(TMapPropertyObjectImp* o, IPropertyObject** out) override {
    *out = Read(o).Detach();
    return S_OK;
  }
  HRESULT SetOwner(TMapPropertyObjectImp* o, IPropertyObject* n, int32_t) override { return Write(o, n, {}); }
  HRESULT IsEmpty(TMapPropertyObjectImp* o, int32_t) override { return Read(o) ? 0 : 1; }
  HRESULT SetEmpty(TMapPropertyObjectImp* o, int32_t) override { return Write(o, nullptr, {}); }

 protected:
  // The object's own target, else what the row derives in its place.
  ComPtr<IPropertyObject> Read(TMapPropertyObjectImp* o) {
    ComPtr<IPropertyObject> target(StoreOf(o).Target(RowIn(o)));
    if (!target && row_.link_fallback != nullptr && StoreOf(o).KeptName(RowIn(o)).empty())
      row_.link_fallback(Host(o), &target);
    return target;
  }
  // A link changes its object, or (named links) the name it keeps when no
  // object matched. Undo of a dropped name puts the name back after the
  // object: the name's unit is recorded first, so it is undone last.
  HRESULT Write(TMapPropertyObjectImp* o, IPropertyObject* target, const YString& name) {
    THostStore& s = StoreOf(o);
    const uint8_t row = RowIn(o);
    if (s.Target(row) == target && s.KeptName(row) == name) return S_OK;
    ComPtr<IPropertyObject> old(s.Target(row));
    const YString old_name(s.KeptName(row));
    if (old.Get() == target) {
      s.SetKeptName(row, name);
      return o->OnSetValue(row_.id, TStoredBinValue::Text(old_name), TStoredBinValue::Text(name), 0);
    }
    if (!old_name.empty())
      if (POExecutionContext* ctx = CurrentContext()) {
        ComPtr<IOleUndoUnit> unit;
        yqcom_detail::MakeValueUnit(o->Identity(), row_.id, -1, TStoredBinValue::Text(old_name), &unit);
        ctx->AddUnit(unit.Get());
      }
    s.SetTarget(row, target);
    s.SetKeptName(row, name);
    return Raised(o->OnSetObject(row_.id, old.Get(), target), o, row_, old.Get(), target);
  }
};

class NamedLinkProxy final : public LinkProxy {
 public:
  explicit NamedLinkProxy(const HostPropRow& row) : LinkProxy(row) {}
  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t) override {
    const THostStore& s = StoreOf(o);
    ComPtr<IPropertyObject> target = Read(o);
    const YString text = target ? KeyTextOf(target.Get()) : YString(s.KeptName(RowIn(o)));
    if (!target && text.empty()) return out->Assign(EmptyValue());
    return out->Assign(TStoredBinValue::Text(text));
  }
  HRESULT GetValueRaw(TMapPropertyObjectImp* o, void* data, int32_t index) override {
    TStoredBinValue v;
    GetValue(o, &v, index);
    return CopyToTyped(v, {kBinText, 0, 1}, data);
  }
  HRESULT SetValue(TMapPropertyObjectImp* o, const yq_com::bin_value& v, int32_t) override {
    if (v.GetType() == kBinNone) return Write(o, nullptr, {});
    if (v.GetType() != kBinText || v.GetData() == nullptr) return KV_E_WRONG_VALUE_TYPE;
    const YString text = TextOf(v);
    if (text.empty()) return Write(o, nullptr, {});
    ComPtr<IPropertyObject> found = Lookup(o, text);
    return found ? Write(o, found.Get(), {}) : Write(o, nullptr, text);
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* o, const void* data, int32_t index) override {
    return SetValue(o, TStoredBinValue::Text(*static_cast<const YString*>(data)), index);
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& v, int32_t) override {
    return v.GetType() == kBinText || v.GetType() == kBinNone ? S_OK : KV_E_WRONG_VALUE_TYPE;
  }
  HRESULT IsEmpty(TMapPropertyObjectImp* o, int32_t) override {
    return Read(o) || !StoreOf(o).KeptName(RowIn(o)).empty() ? 0 : 1;
  }

 private:
  ComPtr<IPropertyObject> Lookup(TMapPropertyObjectImp* o, const YString& text) {
    const TStoredBinValue key = TStoredBinValue::Text(text);
    const CLSID* classes[] = {row_.cls, row_.cls2};
    auto find_in = [&](IPropertyObjectSet* set) {
      ComPtr<IPropertyObject> found;
      if (set != nullptr) set->find_by_key(key, &found);
      return found;
    };
    if (row_.lookup == HostLookup::kClassCollection) {
      for (const CLSID* c : classes) {
        if (c == nullptr) continue;
        ComPtr<IPropertyObjectSet> collection;
        KVCoGetClassCollection(*c, &collection);
        if (auto found = find_in(collection.Get())) return found;
      }
    } else if (row_.lookup == HostLookup::kOwnerMembers) {
      // The nearest owner up the chain that has a member of that name.
      ComPtr<IPropertyObject> owner;
      o->Identity()->get_Object(kPropOwner, &owner, 0);
      for (int depth = 0; owner && depth < kMaxOwnerDepth; ++depth) {
        for (const CLSID* c : classes) {
          if (c == nullptr) continue;
          ComPtr<IPropertyObjectSet> members;
          owner->get_Members(kPropOwner, c, &members);
          if (auto found = find_in(members.Get())) return found;
        }
        ComPtr<IPropertyObject> up;
        owner->get_Object(kPropOwner, &up, 0);
        owner = up;
      }
    }
    return {};
  }
};

class OwnerProxy final : public HostProxy {
 public:
  explicit OwnerProxy(const HostPropRow& row) : HostProxy(row, kPropFlagObject) {}
  HRESULT GetOwner(TMapPropertyObjectImp* o, IPropertyObject** out) override {
    *out = StoreOf(o).Owner(RowIn(o));
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT SetOwner(TMapPropertyObjectImp* o, IPropertyObject* n, int32_t) override {
    THostStore& s = StoreOf(o);
    const uint8_t row = RowIn(o);
    if (s.Owner(row) == n) return S_OK;
    ComPtr<IPropertyObject> old(s.Owner(row));
    HRESULT hr = o->HelperChangeOwner(row_.id, old.Get(), n);
    if (FAILED(hr)) return hr;
    s.SetOwner(row, n);
    return Raised(o->OnSetObject(row_.id, old.Get(), n), o, row_, old.Get(), n);
  }
  HRESULT IsEmpty(TMapPropertyObjectImp* o, int32_t) override { return StoreOf(o).Owner(RowIn(o)) ? 0 : 1; }
  HRESULT SetEmpty(TMapPropertyObjectImp* o, int32_t index) override { return SetOwner(o, nullptr, index); }
};

class MembersProxy final : public HostProxy {
 public:
  explicit MembersProxy(const HostPropRow& row) : HostProxy(row, kPropFlagObject | kPropFlagSet) {}
  HRESULT GetMembers(TMapPropertyObjectImp* o, IPropertyObjectSet** out, const GUID* clsid) override {
    if (row_.gather != nullptr) {
      if (clsid == nullptr || *clsid == GUID_NULL) return row_.gather(Host(o), out);
      ComPtr<IPropertyObjectSet> all;
      HRESULT hr = row_.gather(Host(o), &all);
      return FAILED(hr) ? hr : all->get_members_of_class(*clsid, out);
    }
    const GUID* filter = clsid != nullptr && !(*clsid == GUID_NULL) ? clsid : row_.cls;
    return KVCoCreateReferrersSet(o->Identity(), row_.mirror, filter, out);
  }
  HRESULT GetOwner(TMapPropertyObjectImp* o, IPropertyObject** out) override {
    if (!row_.newest_as_object) return HostProxy::GetOwner(o, out);
    *out = nullptr;
    ComPtr<IPropertyObjectSet> referrers;
    HRESULT hr = GetMembers(o, &referrers, nullptr);
    if (FAILED(hr) || !referrers || referrers->count() == 0) return hr;
    return referrers->get_at(referrers->count() - 1, out);
  }
  HRESULT IsValidEmpty(TMapPropertyObjectImp*) override { return S_FALSE; }
};

class HeldSetProxy final : public HostProxy {
 public:
  explicit HeldSetProxy(const HostPropRow& row) : HostProxy(row, kPropFlagObject | kPropFlagSet) {}
  HRESULT GetMembers(TMapPropertyObjectImp* o, IPropertyObjectSet** out, const GUID* clsid) override {
    ComPtr<IPropertyObject> target;
    int32_t element = 0;
    if (ForwardedTarget(Host(o), row_, target, &element)) return target->get_Members(row_.id, clsid, out);
    IPropertyObjectSet* set = Host(o)->HeldSet(row_.id);
    if (set == nullptr) return E_UNEXPECTED;
    if (clsid != nullptr && !(*clsid == GUID_NULL)) return set->get_members_of_class(*clsid, out);
    *out = set;
    set->AddRef();
    return S_OK;
  }
  HRESULT GetSetFactory(IPropertyObjectFactory** out) override {
    *out = row_.cls ? KVFindPropertyObjectFactory(*row_.cls) : nullptr;
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT IsValidEmpty(TMapPropertyObjectImp*) override { return S_FALSE; }
};

}  // namespace

TPropertyProxy* MakeHostProxy(const HostPropRow& row) {
  switch (row.kind) {
    case HostPropKind::kValue: return new ValueProxy(row);
    case HostPropKind::kLink: return new LinkProxy(row);
    case HostPropKind::kNamedLink: return new NamedLinkProxy(row);
    case HostPropKind::kOwner: return new OwnerProxy(row);
    case HostPropKind::kMembers: return new MembersProxy(row);
    case HostPropKind::kSet:
    case HostPropKind::kCrossRef: return new HeldSetProxy(row);
  }
  return nullptr;
}
