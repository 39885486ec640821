// The fixed-size array proxies: element access by index, conversion and
// validation, the empty-value answers of an array property, the refusal of
// indexes outside the array, the read-only kind, and copies of all
// elements.
#include <gtest/gtest.h>

#include <array>

#include "framework/propobj/array_proxies.h"
#include "framework/propobj/property_object_wrapper.h"
#include "framework/values/simple_value.h"
#include "platform/framework/yqcom.h"

namespace {

constexpr CLSID CLSID_TestArrayOptions = MakeGuid("b1000000-0000-4000-8000-0000000000a1");
constexpr CATID CATID_TestArrayClass = MakeGuid("b1000000-0000-4000-8000-0000000000a2");
constexpr uint32_t kSlots = 4;
constexpr int32_t kColumns = 10;
constexpr int32_t kDefaults = 11;
// The validator's own code. The validation test expects it back unchanged, which tells a refusal
// by the class from a failed conversion.
constexpr HRESULT kRefusedColumn = MakeHResult(0x80040779u);

// Options with a column array ("Columns", 4 slots, 0xFFFF refused by the
// validator) and a read-only array of defaults.
class TArrayOptions : public TComObjectRoot, public TMapPropertyObject {
 public:
  class TArrayOptionsFactory : public TMapPropertyObjectFactory_Obj_A<TArrayOptions> {
   public:
    // Init comes first and a failure ends the build there, so a factory that could not be
    // initialised gets no properties.
    HRESULT InitFactory() {
      HRESULT hr = Init(nullptr, 0, "ArrayOptions");
      if (FAILED(hr)) return hr;
      using P = TArrayOptions;
      // The getter and setter are given the slot index, but the validator is not: it judges a
      // value the same way for each slot.
      InsertProperty(new TMDPropertyProxyImp<P, unsigned short, kSlots>(kColumns, "Columns", 0, &P::GetColumn,
                                                                        &P::SetColumn, &P::ValidateColumn));
      // The read-only kind takes a getter and nothing else; there is no setter or validator to
      // call.
      InsertProperty(new TMDROPropertyProxyImp<P, unsigned short, kSlots>(kDefaults, "Defaults", 0xC0,
                                                                          &P::GetDefault));
      return S_OK;
    }
  };
  using FactoryClass = TArrayOptionsFactory;
  // This class has no CPropertyObjectCoClass base and so no CreateInstance; NewOptions builds its
  // objects directly.
  static constexpr bool kOptionsClassWithoutRow = true;
  static const CLSID& GetObjectCLSID() { return CLSID_TestArrayOptions; }
  KV_BEGIN_CATEGORY_MAP(TArrayOptions)
    KV_IMPLEMENTED_CATEGORY(CATID_TestArrayClass)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }

  // There is no range check here. An index of -1 would turn into a huge size_t, so the accessors
  // rely on the proxy to refuse such an index before calling them.
  unsigned short GetColumn(int32_t index) const { return columns[static_cast<size_t>(index)]; }
  // The call is counted before the store, so a test can prove that a refused write never got this
  // far.
  HRESULT SetColumn(const unsigned short* value, int32_t index) {
    ++setter_calls;
    columns[static_cast<size_t>(index)] = *value;
    return S_OK;
  }
  HRESULT ValidateColumn(const unsigned short* value) const { return *value == 0xFFFF ? kRefusedColumn : S_OK; }
  unsigned short GetDefault(int32_t index) const { return kDefaultColumns[static_cast<size_t>(index)]; }

  // The first two values differ, so a read from the neighbouring slot shows. The writable array
  // below starts with the same four values.
  static constexpr std::array<unsigned short, kSlots> kDefaultColumns{2001, 2002, 0, 0};
  // A guard on each side: a write past the array would show there.
  unsigned short before = 0xAAAA;
  std::array<unsigned short, kSlots> columns{2001, 2002, 0, 0};
  unsigned short after = 0xBBBB;
  int setter_calls = 0;
};

// The object starts with a count of 0. The reference taken by hand keeps it alive through the
// final construction, where a passing AddRef and Release would otherwise delete it. It is given
// back only after the ComPtr holds its own, so the caller ends up with the single reference.
ComPtr<IPropertyObject> NewOptions() {
  auto* made = new CComPropertyObject<TArrayOptions>(nullptr);
  made->AddRef();
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_EQ(made->RunFinalConstruct(), S_OK);
  ComPtr<IPropertyObject> object(static_cast<IPropertyObject*>(made));
  made->Release();
  return object;
}

// The cast is unchecked, so this is only for objects made by NewOptions. The reference is good
// only as long as the caller's ComPtr keeps the object.
TArrayOptions& Typed(IPropertyObject* object) { return *static_cast<TArrayOptions*>(object->GetMapObject()); }

// Gives direct access to a proxy, past the object's own methods. The id has to be one that
// InitFactory inserted, as the tests use the result without a null check.
TPropertyProxy* Proxy(int32_t id) {
  return static_cast<TMapPropertyObjectFactory*>(GetFactory<TArrayOptions>())->FindProxy(id, false);
}

// A failed read is reported with its index but does not stop the test; the function then returns
// whatever the value holds.
uint16_t Element(IPropertyObject* object, int32_t id, int32_t index) {
  TBinValue<unsigned short> v;
  EXPECT_EQ(object->get_Value(id, &v, index), S_OK) << "element " << index;
  return v.Get();
}

}  // namespace

TEST(ArrayProxies, DescribeOneElementOfTheHeldTypeAndCountTheSlots) {
  auto options = NewOptions();
  for (int32_t id : {kColumns, kDefaults}) {
    // The descriptor is asked of the factory and says nothing about the array's length; the 4
    // comes only from get_ValueDims on the object.
    _bin_value_descr d{};
    ASSERT_EQ(GetFactory<TArrayOptions>()->get_PropType(id, &d), S_OK);
    EXPECT_EQ(d, (_bin_value_descr{kBinUnsigned, 2, 1})) << "property " << id;
    uint32_t dims = 0;
    EXPECT_EQ(options->get_ValueDims(id, &dims), S_OK);
    EXPECT_EQ(dims, kSlots) << "property " << id;
  }
}

TEST(ArrayProxies, ReadAndWriteEachSlotThroughTheClass) {
  auto options = NewOptions();
  TArrayOptions& typed = Typed(options.Get());
  EXPECT_EQ(Element(options.Get(), kColumns, 1), 2002);

  EXPECT_EQ(options->set_Value(kColumns, TBinValue<unsigned long>(2010), 3, 0, nullptr), S_OK)
      << "an integer of another width converts";
  EXPECT_EQ(typed.columns[3], 2010);
  uint16_t raw = 7;
  EXPECT_EQ(options->set_Value_raw(kColumns, &raw, 2, 0, nullptr), S_OK);
  EXPECT_EQ(typed.columns[2], 7);
  // Cleared first, so that 2010 can only have come from the read.
  raw = 0;
  EXPECT_EQ(options->get_Value_raw(kColumns, &raw, 3), S_OK);
  EXPECT_EQ(raw, 2010);
  // One converted write and one raw write make two calls: both paths go through SetColumn.
  EXPECT_EQ(typed.setter_calls, 2);

  // 1.0 and "5" would both fit a slot as numbers, yet the type alone decides and they are refused.
  EXPECT_EQ(options->set_Value(kColumns, TBinValue<double>(1.0), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(options->set_Value(kColumns, TBinValue<YString>("5"), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(typed.setter_calls, 2) << "a value that does not convert never reaches the setter";
}

TEST(ArrayProxies, ValidationConvertsThenAsksTheValidator) {
  auto options = NewOptions();
  struct Case {
    TStoredBinValue value;
    HRESULT expected;
  };
  // The second case arrives as a 32-bit 0xFFFF and must become an unsigned short before
  // ValidateColumn can compare it. The third fails in the conversion, so its code is not the
  // validator's.
  const Case cases[] = {
      {TStoredBinValue::Of<uint16_t>(kBinUnsigned, 2005), S_OK},
      {TStoredBinValue::Of<uint32_t>(kBinUnsigned, 0xFFFF), kRefusedColumn},
      {TStoredBinValue::Of<double>(kBinFloat, 3.0), KV_E_WRONG_VALUE_TYPE},
  };
  for (const Case& c : cases) EXPECT_EQ(options->IsValidValue(kColumns, c.value, 0), c.expected);
  // Validation, even when it accepts 2005, does not write.
  EXPECT_EQ(Typed(options.Get()).setter_calls, 0);
}

TEST(ArrayProxies, RefuseEveryIndexOutsideTheArrayBeforeTheClassSeesIt) {
  auto options = NewOptions();
  TArrayOptions& typed = Typed(options.Get());
  TPropertyProxy* columns = Proxy(kColumns);
  TMapPropertyObjectImp* impl = options->GetMapObject();
  // With 4 slots the last good index is 3, so 4 is the first one past the end; the negative ones
  // catch a check that looks only at the upper bound.
  for (int32_t index : {-1, static_cast<int32_t>(kSlots), 1000, INT32_MIN}) {
    SCOPED_TRACE(index);
    TBinValue<unsigned short> v;
    uint16_t raw = 5;
    EXPECT_EQ(options->get_Value(kColumns, &v, index), E_INVALIDARG);
    EXPECT_EQ(options->get_Value_raw(kColumns, &raw, index), E_INVALIDARG);
    EXPECT_EQ(options->set_Value(kColumns, TBinValue<unsigned short>(9), index, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(options->set_Value_raw(kColumns, &raw, index, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(options->IsValidValue(kColumns, TBinValue<unsigned short>(9), index), E_INVALIDARG);
    EXPECT_EQ(options->get_Value(kDefaults, &v, index), E_INVALIDARG);
    // IsEmpty returns its yes-or-no answer and its error through the same result, so a caller has
    // to expect E_INVALIDARG there too.
    EXPECT_EQ(columns->IsEmpty(impl, index), E_INVALIDARG);
    EXPECT_EQ(columns->SetEmpty(impl, index), E_INVALIDARG);
  }
  EXPECT_EQ(typed.setter_calls, 0);
  EXPECT_EQ(typed.before, 0xAAAA);
  EXPECT_EQ(typed.after, 0xBBBB);
  EXPECT_EQ(typed.columns, (std::array<unsigned short, kSlots>{2001, 2002, 0, 0}));
}

TEST(ArrayProxies, AnArrayWithoutEmptyMembersIsNeverEmptyableAndAnswersSFalse) {
  auto options = NewOptions();
  TMapPropertyObjectImp* impl = options->GetMapObject();
  for (int32_t id : {kColumns, kDefaults}) {
    TPropertyProxy* proxy = Proxy(id);
    EXPECT_EQ(proxy->IsValidEmpty(impl), S_FALSE) << "not the single value's 0x80040014";
    // The 1 is the value of S_FALSE. Slot 0 holds 2001 in both arrays.
    EXPECT_EQ(proxy->IsEmpty(impl, 0), 1);
    EXPECT_EQ(proxy->SetEmpty(impl, 0), KV_E_CANNOT_EMPTY);
  }
  // The same refusal comes back through the object, and slot 1 keeps its 2002.
  EXPECT_EQ(options->SetEmpty(kColumns, 1, 0, nullptr), KV_E_CANNOT_EMPTY);
  EXPECT_EQ(Typed(options.Get()).columns[1], 2002);
}

TEST(ArrayProxies, ReadOnlyKindRefusesEveryWriteAndAcceptsOnlyTheCurrentElement) {
  auto options = NewOptions();
  uint16_t raw = 2001;
  EXPECT_EQ(Element(options.Get(), kDefaults, 0), 2001);
  // Even writing the value the slot already holds is refused, while validating that same value
  // below is accepted.
  EXPECT_EQ(options->set_Value(kDefaults, TBinValue<unsigned short>(2001), 0, 0, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(options->set_Value_raw(kDefaults, &raw, 0, 0, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(options->IsValidValue(kDefaults, TBinValue<unsigned short>(2001), 0), S_OK);
  // Slot 1 holds 2002, so the 2001 that was valid for slot 0 is a change here and is refused. A
  // float fails earlier, in the conversion.
  EXPECT_EQ(options->IsValidValue(kDefaults, TBinValue<unsigned short>(2001), 1), KV_E_READ_ONLY);
  EXPECT_EQ(options->IsValidValue(kDefaults, TBinValue<float>(1.0f), 0), KV_E_WRONG_VALUE_TYPE);
}

TEST(ArrayProxies, ACopyTakesEveryElement) {
  auto from = NewOptions();
  auto to = NewOptions();
  // The source is filled past the setter, and each number differs from the 2001, 2002, 0, 0 the
  // target starts with, so a slot left out of the copy would show.
  Typed(from.Get()).columns = {7, 8, 9, 10};
  ASSERT_EQ(from->CopyObject(to.Get(), 0, nullptr), S_OK);
  EXPECT_EQ(Typed(to.Get()).columns, (std::array<unsigned short, kSlots>{7, 8, 9, 10}));
}
