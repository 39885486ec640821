#include <gtest/gtest.h>

#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/tests/test_classes.h"

namespace {

template <class C>
ComPtr<C> Make() {
  TComObject<C>* obj = nullptr;
  EXPECT_EQ(TComObject<C>::Create(&obj), S_OK);
  return ComPtr<C>::Adopt(obj);
}

struct CountingCreator : TPropertyDialogElemCreator {
  explicit CountingCreator(int* deleted) : deleted(deleted) {}
  ~CountingCreator() override { ++*deleted; }
  HRESULT create_element(IPropertyObjectSet*, int32_t, int32_t, uint32_t, IUnknown*, POExecutionContext*,
                         IDialogElement**) override {
    return E_NOTIMPL;
  }
  int* deleted;
};

struct ClassListener : TPOPostTarget {
  HRESULT ReceivePostC(const TModifyPost& post) override {
    ++posts;
    last_object = post.GetObject();
    if (on_post) on_post();
    return S_OK;
  }
  int posts = 0;
  IUnknown* last_object = nullptr;
  std::function<void()> on_post;
};

struct Unit : TComObjectRoot, TScalePropertyMeasUnitImpl {
  Unit(const char* name, double scale) : TScalePropertyMeasUnitImpl(name, scale) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IMeasureUnit>(this, iid, ppv); }
};

}  // namespace

TEST(PropertyClass, OwnsItsCreatorAndReplacesIt) {
  int deleted = 0;
  {
    ComPtr<StdElementPropertyClass> cls = Make<StdElementPropertyClass>();
    auto* first = new CountingCreator(&deleted);
    cls->SetElemCreator(first);
    EXPECT_EQ(cls->get_elem_creator(), first);
    cls->SetElemCreator(new CountingCreator(&deleted));
    EXPECT_EQ(deleted, 1);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(PropertyClass, PostsReachItsListenersUntilTheyLeave) {
  ComPtr<TPropertyClass> cls = Make<TPropertyClass>();
  ClassListener a, b;
  cls->AdvisePost(&a);
  cls->AdvisePost(&b);
  // The first listener takes the second one off while it is told.
  a.on_post = [&] { cls->UnadvisePost(&b); };
  TComPropertyObject changed = NewItem("units");
  cls->SendPost(changed.get());
  EXPECT_EQ(a.posts, 1);
  EXPECT_EQ(a.last_object, changed.get());
  EXPECT_EQ(b.posts, 0);
  EXPECT_EQ(cls->UnadvisePost(&b), S_FALSE);
  cls->UnadvisePost(&a);
  cls->SendPost(nullptr);
  EXPECT_EQ(a.posts, 1);
}

TEST(PropertyClass, WrapperReachesTheClassOfAFactorysProperty) {
  static TComObject<TestFactory>* factory = [] {
    TComObject<TestFactory>* f = nullptr;
    TComObject<TestFactory>::Create(&f, MakeGuid("a0000000-0000-0000-0000-0000000000c1"), TestFactory::Creator());
    f->Init(nullptr, 0, "Classed");
    f->InsertProperty(new TPropertyProxy(9, "Mode", {kBinUnsigned, 1, 1}, 0, 0));
    ComPtr<TYesNoPropertyClass> yes_no = Make<TYesNoPropertyClass>();
    f->InsertProperty(new TIfacePropertyProxy(9, "Mode", 0, static_cast<IPropertyClass*>(yes_no.Get()), "General", 1109));
    return f;
  }();
  TComPropertyClass cls(factory, 9);
  ASSERT_TRUE(cls);
  YString t;
  EXPECT_EQ(cls.as_text(t, TStoredBinValue::Of<uint8_t>(kBinUnsigned, 1), {kBinUnsigned, 1, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(t, "Yes");

  TComPropertyClass none(factory, 10);
  EXPECT_FALSE(none);
  EXPECT_EQ(none.as_text(t, TStoredBinValue::Of<uint8_t>(kBinUnsigned, 1), {kBinUnsigned, 1, 1}, 0, nullptr),
            E_NOINTERFACE);
  TComMeasureUnit unit;
  EXPECT_EQ(none.get_meas_unit(nullptr, unit), S_FALSE);
}

TEST(MeasureUnit, ConvertsThroughTheScaleAndLeavesValuesAloneWithoutOne) {
  TComObject<Unit>* feet = nullptr;
  ASSERT_EQ(TComObject<Unit>::Create(&feet, "ft", 1 / 0.3048), S_OK);
  ComPtr<IMeasureUnit> hold = ComPtr<IMeasureUnit>::Adopt(feet);
  ComPtr<TPropertyClass> cls;
  {
    TComObject<TPropertyClass>* c = nullptr;
    ASSERT_EQ(TComObject<TPropertyClass>::Create(&c, feet, nullptr), S_OK);
    cls = ComPtr<TPropertyClass>::Adopt(c);
  }
  TComMeasureUnit unit;
  ASSERT_EQ(TComPropertyClass(static_cast<IPropertyClass*>(cls.Get())).get_meas_unit(nullptr, unit), S_OK);
  EXPECT_EQ(unit.get_name(), "ft");
  EXPECT_NEAR(unit.to_unit(0.3048), 1.0, 1e-12);
  EXPECT_NEAR(unit.from_unit(1.0), 0.3048, 1e-12);
  EXPECT_EQ(unit.to_metr(5.0), 5.0);  // no metric face

  feet->SetScale(0);
  EXPECT_EQ(unit.from_unit(3.0), 3.0);  // never a division by zero
  TComMeasureUnit empty;
  EXPECT_EQ(empty.to_unit(7.0), 7.0);
  EXPECT_EQ(empty.get_name(), "");
}
