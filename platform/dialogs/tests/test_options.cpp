/*
 * Provides the property object class the dialog tests work on, with small helpers to make, fill
 * and read such objects. Values live in a map inside each object; one factory, built on first use
 * and shared by all objects, describes the properties. For each property a MapProxy handles
 * storage and checking, and those to be shown also get a sheet entry with caption, section and
 * property class. A normal write goes through the proxy's check and then to Store, which counts
 * it, keeps the value and announces the change. Calling Store directly skips the check.
 */
#include "platform/dialogs/tests/test_options.h"

#include <cstring>
#include <string_view>

#include "platform/dialogs/element_creators.h"
#include "platform/framework/propclass/value_text.h"

namespace kvdlg::testing {
namespace {

const CLSID CLSID_TestOptions = MakeGuid("a0000000-0000-0000-0000-0000000000e1");

class Factory : public TComObjectRoot, public TMapPropertyObjectFactory {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return QueryFactoryInterface(iid, ppv); }
  const CLSID& GetClassId() const override { return CLSID_TestOptions; }
  HRESULT CreateObject(IPropertyObject** out, IUnknown*) override {
    TComObject<TestOptions>* obj = nullptr;
    HRESULT hr = TComObject<TestOptions>::Create(&obj);
    *out = obj;
    return hr;
  }
};

// A property kept in the object's map; the elevation mask refuses values
// outside 1..90, the name an empty text and "Taken".
class MapProxy : public TPropertyProxy {
 public:
  // The internal name is made from the number, for example "p3" for id 3; the captions users see
  // come from the sheet entries.
  MapProxy(int32_t id, _bin_value_descr descr) : TPropertyProxy(id, "p" + std::to_string(id), descr, 0, 0) {}
  // The cast is unchecked and holds because this factory creates nothing but TestOptions objects.
  HRESULT GetValue(TMapPropertyObjectImp* o, yq_com::bin_value* out, int32_t) override {
    return out->Assign(static_cast<TestOptions*>(o)->Value(GetPropID()));
  }
  // A refused value never reaches Store, so it neither changes the object nor counts as a write.
  HRESULT SetValue(TMapPropertyObjectImp* o, const yq_com::bin_value& v, int32_t i) override {
    HRESULT hr = IsValidValue(o, v, i);
    return hr == S_OK ? static_cast<TestOptions*>(o)->Store(GetPropID(), v) : hr;
  }
  HRESULT IsValidValue(TMapPropertyObjectImp*, const yq_com::bin_value& v, int32_t) override {
    // Must come first: the code below reads four bytes or a C string straight from the data, which
    // is valid only once type and size match the property.
    if (!(v.GetDescr() == GetType()) || v.GetData() == nullptr) return KV_E_WRONG_VALUE_TYPE;
    if (GetPropID() == kElevationMask) {
      int32_t n;
      std::memcpy(&n, v.GetData(), 4);
      // Both bounds are allowed: 1 and 90 pass, 0 and 95 are refused.
      if (n < 1 || n > 90) return E_INVALIDARG;
    }
    if (GetPropID() == kName) {
      const std::string_view name = static_cast<const char*>(v.GetData());
      // Empty and taken names have separate codes, so a test can tell from the message which rule
      // refused the input.
      if (name.empty()) return kNameEmptyRefused;
      if (name == "Taken") return kNameTakenRefused;
    }
    return S_OK;
  }
};

// The returned pointer carries no reference of its own, so it must be passed on to a sheet entry.
// The optional out parameter gives the same object by its concrete type, for settings that
// IUnknown cannot reach.
template <class C>
IUnknown* NewClass(C** out = nullptr) {
  TComObject<C>* c = nullptr;
  TComObject<C>::Create(&c);
  c->InternalRelease();  // the sheet entry takes the one reference
  if (out) *out = c;
  return static_cast<IPropertyClass*>(c);
}

IUnknown* SatSystemClass() {
  TEnumPropertyClass* cls = nullptr;
  IUnknown* unknown = NewClass(&cls);
  // The position in this array is the stored value: 0 is "Omnisat" and 1 is "GPS Only". Reordering
  // the names would change what existing values mean.
  const char* items[] = {"Omnisat", "GPS Only"};
  cls->Init(items, 2, static_cast<const char*>(""), new TEnumPropertyDialogElemCreator(cls, 2, nullptr), false);
  return unknown;
}

IUnknown* CountDOPsClass() {
  TYesNoPropertyClass* cls = nullptr;
  IUnknown* unknown = NewClass(&cls);
  // Replaces the default editor, so this flag appears as a choice answered with "Yes" and not as a
  // check box.
  cls->SetElemCreator(new TEnumPropertyDialogElemCreator(cls, 0, nullptr));
  return unknown;
}

// Registers each property twice over: first how its value is kept, then how it is shown. kNoSheet
// gets only the first, which gives the tests a property that has a value but no editor or column.
IPropertyObjectFactory* MakeFactory() {
  TComObject<Factory>* f = nullptr;
  TComObject<Factory>::Create(&f);  // kept for the process
  f->Init(nullptr, 0, "TestOptions");
  // Each descriptor gives kind, size in bytes and count; text has size 0 because its length
  // varies. MapProxy compares the whole descriptor, so a four-byte integer is refused for a
  // one-byte flag.
  const _bin_value_descr text{kBinText, 0, 1}, i32{kBinSigned, 4, 1}, flag{kBinUnsigned, 1, 1},
      real{kBinFloat, 8, 1};
  for (auto [id, d] : {std::pair{kName, text}, {kComment, text}, {kElevationMask, i32}, {kSatSystem, i32},
                       {kEnableKinematic, flag}, {kDryTemp, real}, {kUseMeteo, flag}, {kCountDOPs, flag},
                       {kNoSheet, i32}})
    f->InsertProperty(new MapProxy(id, d));
  auto entry = [f](int32_t id, const char* caption, uint32_t flags, IUnknown* cls, const char* section) {
    // The last argument grows with the id, and the dialog sorts by it. Changing the order of the
    // ids therefore changes the order of the sections and rows that the tests expect.
    f->InsertProperty(new TIfacePropertyProxy(id, caption, flags, cls, section, 1100 + id));
  };
  entry(kDryTemp, "Dry temperature: (°C)", 0x20000, NewClass<TPropertyClass>(), "Troposphere");
  entry(kUseMeteo, "Use Meteo Model", 0x20000, NewClass<TPropertyClass>(), "Troposphere");
  entry(kName, "Name", 0, NewClass<StdElementPropertyClass>(), "General");
  // Read-only applies to the sheet entry, and so to the editor; the proxy itself would still
  // accept a new text.
  entry(kComment, "Comment", kPropertyReadOnly, NewClass<StdElementPropertyClass>(), "General");
  entry(kElevationMask, "Elevation Mask", 0x20000, NewClass<TPropertyClass>(), "General");
  entry(kSatSystem, "System", 0x20000, SatSystemClass(), "General");
  entry(kEnableKinematic, "Enable continuous kinematic", 0x20000, NewClass<TPropertyClass>(), "General");
  entry(kCountDOPs, "Compute DOPs", 0x20000, CountDOPsClass(), "General");
  return f;
}

}  // namespace

// Fills the map directly, so creating an object counts no writes and announces nothing. Each value
// must have the kind and size of its descriptor in MakeFactory, and each id needs an entry, since
// Store looks it up with at().
TestOptions::TestOptions() {
  values_[kName] = TStoredBinValue::Text("Default");
  values_[kComment] = TStoredBinValue::Text("made by the test");
  values_[kElevationMask] = TStoredBinValue::Of<int32_t>(kBinSigned, 10);
  values_[kSatSystem] = TStoredBinValue::Of<int32_t>(kBinSigned, 0);
  values_[kEnableKinematic] = TStoredBinValue::Of<uint8_t>(kBinUnsigned, 0);
  values_[kDryTemp] = TStoredBinValue::Of<double>(kBinFloat, 20.0);
  values_[kUseMeteo] = TStoredBinValue::Of<uint8_t>(kBinUnsigned, 0);
  values_[kCountDOPs] = TStoredBinValue::Of<uint8_t>(kBinUnsigned, 0);
  values_[kNoSheet] = TStoredBinValue::Of<int32_t>(kBinSigned, 0);
}

IPropertyObjectFactory* TestOptions::Factory() {
  // Built once, on the first call, and kept until the process ends, so all test objects share the
  // same property descriptions.
  static IPropertyObjectFactory* f = MakeFactory();
  return f;
}
IPropertyObjectFactory* TestOptions::GetMapFactory() { return Factory(); }

HRESULT TestOptions::Store(int32_t id, const yq_com::bin_value& value) {
  // Counts calls and not changes: storing an equal value adds one as well, although the next check
  // then returns without announcing anything.
  ++writes;
  TStoredBinValue& kept = values_.at(id);
  if (kept.SameAs(value)) return S_OK;
  // kept refers to the map's own entry, so the old value has to be copied before it is
  // overwritten. OnSetValue gets both, and by then the map already holds the new one.
  TStoredBinValue old = kept;
  kept = TStoredBinValue(value);
  return OnSetValue(id, old, kept, 0);
}

ComPtr<IPropertyObject> NewOptions() {
  ComPtr<IPropertyObject> o;
  KVCreatePropertyObject(TestOptions::Factory(), nullptr, &o);
  return o;
}

// Unchecked cast, valid only for objects that NewOptions made.
TestOptions* Options(IPropertyObject* object) { return static_cast<TestOptions*>(object->GetMapObject()); }

// The members keep the order of the list, which the row tests rely on. An empty list gives an
// empty set, not a null pointer.
ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects) {
  TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
  for (IPropertyObject* o : objects) set.insert_ex(o, false, nullptr, -1);
  return ComPtr<IPropertyObjectSet>(set.get());
}

// Reads flags and four-byte integers alike. A value that is not an integer gives -1, which none of
// the tests expects from a property.
int32_t IntOf(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  object->get_Value(id, &v, 0);
  std::optional<int64_t> n = ValueAsInteger(v);
  return n ? static_cast<int32_t>(*n) : -1;
}

// Returns "?" for a value that is not text, so a wrong type shows up in a comparison and is not
// mistaken for an empty string.
YString TextOf(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  object->get_Value(id, &v, 0);
  return v.GetType() == kBinText ? YString(static_cast<const char*>(v.GetData())) : YString("?");
}

double DoubleOf(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  object->get_Value(id, &v, 0);
  double d = -1;
  // Copies the bytes only if the value is exactly one eight-byte float; otherwise the -1 set above
  // is returned.
  if (v.GetDescr() == _bin_value_descr{kBinFloat, 8, 1}) std::memcpy(&d, v.GetData(), 8);
  return d;
}

}  // namespace kvdlg::testing
