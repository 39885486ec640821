/*
 * Builds the small property classes the tests work on, together with the factories and helpers
 * around them. A write by id finds the proxy in the class's factory, the proxy checks the value
 * and calls the object's setter, and the setter stores it and reports old and new through
 * OnSetValue; for references RefProxy does the reporting through OnSetObject. Factories are made
 * on the first call of a class's Factory(), base first, and are kept for the process. An id
 * therefore has to agree between the registration, the setter's report and the tests.
 */
#include "platform/framework/tests/test_classes.h"

#include <cstring>

namespace {

// A text or number property bound to a getter and a setter.
template <class P, class T>
class ValueProxy : public TPropertyProxy {
 public:
  using Getter = T (P::*)() const;
  using Setter = HRESULT (P::*)(const T&);
  ValueProxy(int32_t id, const char* name, Getter g, Setter s)
      : TPropertyProxy(id, name, Descr(), 0, 0), get_(g), set_(s) {}
  static _bin_value_descr Descr() {
    if constexpr (std::is_same_v<T, YString>) return {kBinText, 0, 1};
    else return {kBinUnsigned, sizeof(T), 1};
  }
  // The cast holds because the proxy is registered with P's own factory, so o is a P or a class
  // derived from it.
  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t) override {
    T v = (static_cast<P*>(o)->*get_)();
    if constexpr (std::is_same_v<T, YString>) return out->Assign(Descr(), v.c_str(), 1);
    else return out->Assign(Descr(), &v, 1);
  }
  // Data must point to a live T, for Name a YString, since the value is assigned and not copied
  // bytewise.
  HRESULT GetValueRaw(TMapPropertyObjectImp* o, void* data, int32_t) override {
    *static_cast<T*>(data) = (static_cast<P*>(o)->*get_)();
    return S_OK;
  }
  HRESULT SetValue(TMapPropertyObjectImp* o, const yq_com::bin_value& v, int32_t) override {
    // Type, size and null are checked before the setter runs, so a refused value leaves the object
    // as it was.
    if (!(v.GetDescr() == Descr()) || v.GetData() == nullptr) return KV_E_WRONG_VALUE_TYPE;
    T t;
    if constexpr (std::is_same_v<T, YString>) t = static_cast<const char*>(v.GetData());
    else std::memcpy(&t, v.GetData(), sizeof(T));
    return (static_cast<P*>(o)->*set_)(t);
  }
  HRESULT SetValueRaw(TMapPropertyObjectImp* o, const void* data, int32_t) override {
    return (static_cast<P*>(o)->*set_)(*static_cast<const T*>(data));
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& v, int32_t) override {
    return v.GetDescr() == Descr() ? S_OK : KV_E_WRONG_VALUE_TYPE;
  }

 private:
  Getter get_;
  Setter set_;
};

// An object reference; member references also move the object between its
// owners' member lists, and put the old owner back when that fails.
template <class P>
class RefProxy : public TPropertyProxy {
 public:
  using Getter = IPropertyObject* (P::*)() const;
  using Setter = HRESULT (P::*)(IPropertyObject*);
  RefProxy(int32_t id, const char* name, Getter g, Setter s, bool member)
      : TPropertyProxy(id, name, {kBinRecord, sizeof(void*), 1}, kPropFlagObject, 0), get_(g), set_(s),
        member_(member) {}
  // The reference added here is the caller's to release. An empty property is S_OK with a null
  // result, not an error.
  HRESULT GetOwner(TMapPropertyObjectImp* o, IPropertyObject** out) override {
    *out = (static_cast<P*>(o)->*get_)();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  HRESULT SetOwner(TMapPropertyObjectImp* o, IPropertyObject* n, int32_t) override {
    P* p = static_cast<P*>(o);
    // Holds the old owner through the whole change: the setter may drop the object's hold on it,
    // yet it is needed afterwards for the member lists, the way back and OnSetObject.
    ComPtr<IPropertyObject> old((p->*get_)());
    if (old.Get() == n) return S_OK;
    HRESULT hr = (p->*set_)(n);
    // KV_S_NOTIFIED ends the change here as a success, so neither HelperChangeOwner nor
    // OnSetObject runs. Any other code but S_OK goes back as it is.
    if (hr == KV_S_NOTIFIED) return S_OK;
    if (hr != S_OK) return hr;
    if (member_) {
      hr = p->HelperChangeOwner(GetPropID(), old.Get(), n);
      // This path returns before OnSetObject, so a refused owner is put back without that call
      // reporting it.
      if (FAILED(hr)) {
        (p->*set_)(old.Get());
        return hr;
      }
    }
    return p->OnSetObject(GetPropID(), old.Get(), n);
  }

 private:
  Getter get_;
  Setter set_;
  bool member_;
};

template <class P>
class SetProxy : public TPropertyProxy {
 public:
  using Getter = IPropertyObjectSet* (P::*)() const;
  SetProxy(int32_t id, const char* name, Getter g)
      : TPropertyProxy(id, name, {kBinRecord, sizeof(void*), 1}, 0x528, 0), get_(g) {}
  HRESULT GetMembers(TMapPropertyObjectImp* o, IPropertyObjectSet** out, const GUID* clsid) override {
    IPropertyObjectSet* s = (static_cast<P*>(o)->*get_)();
    if (s == nullptr) return S_FALSE;
    // Null and GUID_NULL both mean no filter, and then the object's own set is handed out, so an
    // insert by the caller changes the object. Any other class gives the set that
    // get_members_of_class returns.
    if (clsid != nullptr && !(*clsid == GUID_NULL)) return s->get_members_of_class(*clsid, out);
    *out = s;
    s->AddRef();
    return S_OK;
  }

 private:
  Getter get_;
};

template <class T>
HRESULT Create(IPropertyObject** out, IUnknown* owner) {
  TComObject<T>* obj = nullptr;
  HRESULT hr = TComObject<T>::Create(&obj);
  if (FAILED(hr)) return hr;
  if (owner != nullptr) {
    // An owner that has no IPropertyObject is passed over, and the object is still made, without
    // an owner.
    ComPtr<IPropertyObject> o;
    owner->QueryInterface(IID_OF(IPropertyObject), o.AsVoidOut());
    if (o) obj->SetOwner(o.Get());
  }
  *out = obj;
  return S_OK;
}

IPropertyObjectFactory* MakeFactory(const CLSID& clsid, TestFactory::Creator c, const char* name,
                                    IPropertyObjectFactory* base, void (*reg)(TMapPropertyObjectFactory*)) {
  TComObject<TestFactory>* f = nullptr;
  TComObject<TestFactory>::Create(&f, clsid, std::move(c));  // kept for the process
  f->Init(base ? &base : nullptr, base ? 1 : 0, name);
  reg(f);
  return f;
}

}  // namespace

TestItem::TestItem() { KVCoCreateXRefPropertyObjectSet(this, 20, 0, 1, 0, &links_); }
TestItem::~TestItem() = default;

IPropertyObjectFactory* TestItem::Factory() {
  // A local static is initialised once, even with several threads calling. Until the first call
  // the class has no factory, which is why tests that need it just as an aggregate call Factory()
  // beforehand.
  static IPropertyObjectFactory* f = MakeFactory(CLSID_TestItem, Create<TestItem>, "TestItem", nullptr,
                                                 &TestItem::RegisterProperties);
  return f;
}
IPropertyObjectFactory* TestItem::GetMapFactory() { return Factory(); }

void TestItem::RegisterProperties(TMapPropertyObjectFactory* f) {
  f->InsertProperty(new ValueProxy<TestItem, YString>(1, "Name", &TestItem::GetName, &TestItem::SetName));
  f->InsertProperty(new ValueProxy<TestItem, uint32_t>(2, "Count", &TestItem::GetCount, &TestItem::SetCount));
  f->InsertProperty(new RefProxy<TestItem>(3, "Ref", &TestItem::GetRef, &TestItem::SetRef, false));
  f->InsertProperty(new RefProxy<TestItem>(50, "Folder", &TestItem::GetFolder, &TestItem::SetFolder, true));
  f->InsertProperty(new SetProxy<TestItem>(20, "Links", &TestItem::GetLinks));
}

HRESULT TestItem::SetName(const YString& v) {
  ++set_name_calls;
  if (v == name_) return S_OK;
  // The old value is saved first and the new one stored before OnSetValue, so whoever is told of
  // the change can already read the new name.
  TStoredBinValue old = TStoredBinValue::Text(name_);
  name_ = v;
  return OnSetValue(1, old, TStoredBinValue::Text(v), 0);
}

HRESULT TestItem::SetCount(const uint32_t& v) {
  if (v == count_) return S_OK;
  TStoredBinValue old = U32(count_);
  count_ = v;
  return OnSetValue(2, old, U32(v), 0);
}

IPropertyObjectFactory* TestSpecial::Factory() {
  static IPropertyObjectFactory* f = MakeFactory(
      CLSID_TestSpecial, Create<TestSpecial>, "TestSpecial", TestItem::Factory(), [](TMapPropertyObjectFactory* f) {
        f->InsertProperty(
            new ValueProxy<TestSpecial, uint32_t>(7, "Extra", &TestSpecial::GetExtra, &TestSpecial::SetExtra));
      });
  return f;
}
IPropertyObjectFactory* TestSpecial::GetMapFactory() { return Factory(); }

HRESULT TestSpecial::SetExtra(const uint32_t& v) {
  TStoredBinValue old = U32(extra_);
  extra_ = v;
  return OnSetValue(7, old, U32(v), 0);
}

IPropertyObjectFactory* TestWrapper::Factory() {
  static IPropertyObjectFactory* f = MakeFactory(
      CLSID_TestWrapper, Create<TestWrapper>, "TestWrapper", nullptr, [](TMapPropertyObjectFactory* f) {
        // Comment is the one property this class registers, and the factory has no base, so ids
        // such as 1 and 2 end up at the aggregate.
        f->InsertProperty(new ValueProxy<TestWrapper, YString>(16, "Comment", &TestWrapper::GetComment,
                                                               &TestWrapper::SetComment));
      });
  return f;
}
IPropertyObjectFactory* TestWrapper::GetMapFactory() { return Factory(); }

HRESULT TestWrapper::SetComment(const YString& v) {
  if (v == comment_) return S_OK;
  TStoredBinValue old = TStoredBinValue::Text(comment_);
  comment_ = v;
  return OnSetValue(16, old, TStoredBinValue::Text(v), 0);
}

// The uint32_t parameter fixes the size, so U32(5) with a plain int matches Count's descriptor of
// 4 bytes.
TStoredBinValue U32(uint32_t v) { return TStoredBinValue::Of(kBinUnsigned, v); }

TComPropertyObject NewItem(const char* name, IUnknown* owner) {
  TComPropertyObject o = TComPropertyObjectFactory(TestItem::Factory()).NewObj(owner);
  // Written without notice, so that naming the item sends no post; an empty name skips the write.
  // The name itself must not be null.
  if (*name) o.set_value(1, TStoredBinValue::Text(name), 0, false, nullptr);
  return o;
}

TComPropertyObject NewSpecial(const char* name) {
  TComPropertyObject o = TComPropertyObjectFactory(TestSpecial::Factory()).NewObj();
  if (*name) o.set_value(1, TStoredBinValue::Text(name), 0, false, nullptr);
  return o;
}

YString NameOf(IPropertyObject* object) {
  YString s;
  object->get_Value_raw(1, &s, 0);
  return s;
}

uint32_t CountOf(IPropertyObject* object) {
  uint32_t v = 0;
  object->get_Value_raw(2, &v, 0);
  return v;
}

std::vector<YString> Names(IPropertyObjectSet* set, bool reverse) {
  std::vector<YString> names;
  IPropertyObjectIterator* it = nullptr;
  if (reverse)
    set->reverse_enumerate(&it);
  else
    set->enumerate(&it);
  for (; it->valid(); (*it)++) names.push_back(NameOf(it->current()));
  delete it;
  return names;
}
