#include "platform/framework/objstore/tests/store_classes.h"

#include <cstring>

namespace {

StoreObject* Self(TMapPropertyObjectImp* o) { return static_cast<StoreObject*>(o); }

// A stored value of one type; multi-valued ones take elements in place or
// one past the end.
class BagProxy : public TPropertyProxy {
 public:
  BagProxy(int32_t id, const char* name, _bin_value_descr descr, bool multi)
      : TPropertyProxy(id, name, descr, 0, 0), descr_(descr), multi_(multi) {}
  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t index) override {
    auto& elems = Self(o)->values[GetPropID()];
    size_t at = multi_ && index > 0 ? static_cast<size_t>(index) : 0;
    if (at >= elems.size()) return out->Assign(_bin_value_descr{}, nullptr, 1);
    return out->Assign(elems[at]);
  }
  HRESULT SetValue(TMapPropertyObjectImp* o, const yq_com::bin_value& v, int32_t index) override {
    if (IsValidValue(o, v, index) != S_OK) return KV_E_WRONG_VALUE_TYPE;
    auto& elems = Self(o)->values[GetPropID()];
    size_t at = multi_ && index > 0 ? static_cast<size_t>(index) : 0;
    if (at > elems.size()) return E_INVALIDARG;
    TStoredBinValue old = at < elems.size() ? elems[at] : TStoredBinValue();
    if (at == elems.size())
      elems.emplace_back(v);
    else
      elems[at] = TStoredBinValue(v);
    return o->OnSetValue(GetPropID(), old, v, static_cast<int32_t>(at));
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& v, int32_t) override {
    if (v.GetType() != descr_.type || v.GetData() == nullptr) return KV_E_WRONG_VALUE_TYPE;
    return descr_.type == kBinText || v.GetSize() == descr_.size ? S_OK : KV_E_WRONG_VALUE_TYPE;
  }
  bool multi() const { return multi_; }

 private:
  _bin_value_descr descr_;
  bool multi_;
};

class LengthProxy : public TPropertyProxy {
 public:
  LengthProxy() : TPropertyProxy(kSampleLength, "Length", {kBinUnsigned, 4, 1}, 0, 0) {}
  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t) override {
    auto& name = Self(o)->values[kSampleName];
    uint32_t n = name.empty() ? 0 : static_cast<uint32_t>(std::strlen(static_cast<const char*>(name[0].GetData())));
    return out->Assign({kBinUnsigned, 4, 1}, &n, 1);
  }
};

// A plain reference, or (holds) a link that holds the object as an owner
// does: the target keeps it, the object keeps no count on the target.
class RefProxy : public TPropertyProxy {
 public:
  RefProxy(int32_t id, const char* name, bool holds = false)
      : TPropertyProxy(id, name, {kBinRecord, sizeof(void*), 1}, kPropFlagObject, 0), holds_(holds) {}
  HRESULT GetOwner(TMapPropertyObjectImp* o, IPropertyObject** out) override {
    *out = holds_ ? Self(o)->holders[GetPropID()] : Self(o)->refs[GetPropID()].Get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT SetOwner(TMapPropertyObjectImp* o, IPropertyObject* n, int32_t) override {
    StoreObject* s = Self(o);
    ComPtr<IPropertyObject> old;
    GetOwner(o, &old);
    if (old.Get() == n) return S_OK;
    if (holds_) {
      HRESULT hr = s->HelperChangeOwner(GetPropID(), old.Get(), n);
      if (FAILED(hr)) return hr;
      s->holders[GetPropID()] = n;
    } else {
      s->refs[GetPropID()] = n;
    }
    return s->OnSetObject(GetPropID(), old.Get(), n);
  }
  HRESULT IsValidEmpty(TMapPropertyObjectImp*) override { return S_OK; }

 private:
  bool holds_;
};

// The objects whose property mirror refers to this one.
class ViewProxy : public TPropertyProxy {
 public:
  ViewProxy(int32_t id, const char* name, int32_t mirror)
      : TPropertyProxy(id, name, {kBinRecord, sizeof(void*), 1}, kPropFlagObject | kPropFlagSet, 0), mirror_(mirror) {}
  HRESULT GetMembers(TMapPropertyObjectImp* o, IPropertyObjectSet** out, const GUID* clsid) override {
    return KVCoCreateReferrersSet(o->Identity(), mirror_, clsid, out);
  }

 private:
  int32_t mirror_;
};

class SetProxy : public TPropertyProxy {
 public:
  SetProxy(int32_t id, const char* name)
      : TPropertyProxy(id, name, {kBinRecord, sizeof(void*), 1}, kPropFlagObject | kPropFlagSet, 0) {}
  HRESULT GetMembers(TMapPropertyObjectImp* o, IPropertyObjectSet** out, const GUID* clsid) override {
    IPropertyObjectSet* s = Self(o)->sets[GetPropID()].Get();
    if (s == nullptr) return E_UNEXPECTED;
    if (clsid != nullptr && !(*clsid == GUID_NULL)) return s->get_members_of_class(*clsid, out);
    *out = s;
    s->AddRef();
    return S_OK;
  }
};

HRESULT Make(IPropertyObjectFactory* f, IPropertyObject** out, IUnknown*) {
  TComObject<StoreObject>* obj = nullptr;
  HRESULT hr = TComObject<StoreObject>::Create(&obj, f);
  *out = obj;
  return hr;
}

class MemberFactoryImpl : public TestFactory, public IPropertyObjectSetHolder {
 public:
  using TestFactory::TestFactory;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (iid == IID_OF(IPropertyObjectSetHolder)) {
      *ppv = static_cast<IPropertyObjectSetHolder*>(this);
      static_cast<IPropertyObjectSetHolder*>(this)->AddRef();
      return S_OK;
    }
    return TestFactory::InternalQueryInterface(iid, ppv);
  }
  HRESULT GetObjectSet(IPropertyObjectSet** out) override {
    if (!collection_) KVCoCreateMapPropertyObjectSet(this, 0, kPropKey, 0, &collection_);
    *out = collection_.Get();
    (*out)->AddRef();
    return S_OK;
  }

 private:
  ComPtr<IPropertyObjectSet> collection_;
};

}  // namespace

StoreObject::StoreObject(IPropertyObjectFactory* factory) : factory_(factory) {}

HRESULT StoreObject::FinalConstruct() {
  auto* f = static_cast<TMapPropertyObjectFactory*>(factory_);
  for (int32_t id : f->PropertyIds()) {
    TPropertyProxy* p = f->FindProxy(id, false);
    if (!p->IsObjectSet() || dynamic_cast<ViewProxy*>(p) != nullptr) continue;
    if (id == kSampleItems)
      KVCoCreatePropertyObjectSet(nullptr, &sets[id]);
    else
      KVCoCreateXRefPropertyObjectSet(this, id, 0, 1, 0, &sets[id]);
  }
  return TMapPropertyObjectImp::FinalConstruct();
}

HRESULT StoreObject::get_ValueDims(int32_t id, uint32_t* count) {
  auto* p = dynamic_cast<BagProxy*>(static_cast<TMapPropertyObjectFactory*>(factory_)->FindProxy(id, false));
  if (p == nullptr || !p->multi()) return TMapPropertyObjectImp::get_ValueDims(id, count);
  *count = static_cast<uint32_t>(values[id].size());
  return S_OK;
}

IPropertyObjectFactory* SampleFactory() {
  static IPropertyObjectFactory* factory = [] {
    TComObject<TestFactory>* f = nullptr;
    TComObject<TestFactory>::Create(&f, CLSID_StoreSample, [](IPropertyObject** out, IUnknown* owner) {
      return Make(SampleFactory(), out, owner);
    });
    f->Init(nullptr, 0, "StoreSample");
    f->InsertProperty(new BagProxy(kSampleName, "Name", {kBinText, 0, 1}, false));
    f->InsertProperty(new BagProxy(kSampleCount, "Count", {kBinUnsigned, 4, 1}, false));
    f->InsertProperty(new BagProxy(kSampleOffset, "Offset", {kBinSigned, 4, 1}, false));
    f->InsertProperty(new BagProxy(kSampleHeight, "Height", {kBinFloat, 8, 1}, false));
    f->InsertProperty(new BagProxy(kSampleId, "Id", {kBinRecord, 16, 1}, false));
    f->InsertProperty(new BagProxy(kSampleReadings, "Readings", {kBinFloat, 4, 0}, true));
    f->InsertProperty(new BagProxy(kSampleFlag, "Flag", {kBinUnsigned, 1, 1}, false));
    f->InsertProperty(new LengthProxy());
    f->InsertProperty(new RefProxy(kSampleRef, "Ref"));
    f->InsertProperty(new RefProxy(kSampleMember, "Member"));
    f->InsertProperty(new SetProxy(kSampleLinks, "Links"));
    f->InsertProperty(new SetProxy(kSampleItems, "Items"));
    f->InsertProperty(new ViewProxy(kSampleHung, "Hung on it", kSampleHolder));
    f->InsertProperty(new RefProxy(kSampleHolder, "Hangs on", true));
    f->InsertProperty(new RefProxy(kPropOwner, "Owner", true));
    return f;  // kept for the process
  }();
  return factory;
}

IPropertyObjectFactory* MemberFactory() {
  static IPropertyObjectFactory* factory = [] {
    TComObject<MemberFactoryImpl>* f = nullptr;
    TComObject<MemberFactoryImpl>::Create(&f, CLSID_StoreMember, [](IPropertyObject** out, IUnknown* owner) {
      return Make(MemberFactory(), out, owner);
    });
    f->Init(nullptr, 0, "StoreMember");
    f->InsertProperty(new BagProxy(kPropKey, "Name", {kBinText, 0, 1}, false));
    f->InsertProperty(new SetProxy(kMemberPeers, "Peers"));
    return f;
  }();
  return factory;
}

TComPropertyObject NewSample(const char* name) {
  ComPtr<IPropertyObject> o;
  KVCreatePropertyObject(SampleFactory(), nullptr, &o);
  if (*name) SetValue(o.Get(), kSampleName, Text(name));
  return o.Get();
}

IPropertyObjectSet* MemberCollection() {
  ComPtr<IPropertyObjectSet> set;
  KVCoGetClassCollection(CLSID_StoreMember, &set);
  return set.Get();  // the factory keeps it
}

TComPropertyObject NewMember(const char* name) {
  ComPtr<IPropertyObject> o;
  KVCreatePropertyObject(MemberFactory(), nullptr, &o);
  SetValue(o.Get(), kPropKey, Text(name));
  MemberCollection()->insert(o.Get(), 0, nullptr, -1);
  return o.Get();
}

TStoredBinValue ValueOf(IPropertyObject* o, int32_t id, int32_t index) {
  TStoredBinValue v;
  o->get_Value(id, &v, index);
  return v;
}

void SetValue(IPropertyObject* o, int32_t id, const TStoredBinValue& v, int32_t index) {
  o->set_Value(id, v, index, 0, nullptr);
}

TStoredBinValue F64(double v) { return TStoredBinValue::Of(kBinFloat, v); }
TStoredBinValue F32(float v) { return TStoredBinValue::Of(kBinFloat, v); }
TStoredBinValue I32(int32_t v) { return TStoredBinValue::Of(kBinSigned, v); }
TStoredBinValue U8(uint8_t v) { return TStoredBinValue::Of(kBinUnsigned, v); }
TStoredBinValue GuidValue(const GUID& g) { return TStoredBinValue::Of(kBinRecord, g); }
TStoredBinValue Text(const char* text) { return TStoredBinValue::Text(text); }

IPropertyObject* RefOf(IPropertyObject* o, int32_t id) {
  ComPtr<IPropertyObject> t;
  o->get_Object(id, &t, 0);
  return t.Get();
}

std::vector<IPropertyObject*> MembersOfSet(IPropertyObject* o, int32_t id) {
  std::vector<IPropertyObject*> out;
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(o->get_Members(id, nullptr, &set)) || !set) return out;
  for (uint32_t i = 0; i < set->count(); ++i) {
    ComPtr<IPropertyObject> m;
    set->get_at(i, &m);
    out.push_back(m.Get());
  }
  return out;
}
