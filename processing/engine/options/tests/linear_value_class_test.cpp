// The meteo reference height is shown in the project's length unit with
// the project's decimals, and its class tells the dialogs when either
// changes.
#include "platform/dialogs/value_field_elements.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "processing/engine/options/linear_value_property_class.h"
#include "processing/engine/options/tests/options_fixture.h"

using namespace kvprocessing;
using namespace kvprocessing::testing;

namespace {

class LinearValueClassTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    height_ = ClassOf(kOptTropoHeight);
    ASSERT_TRUE(height_);
    linear_ = dynamic_cast<TLinearValuePropertyClass*>(height_.Get());
    ASSERT_NE(linear_, nullptr);
  }
  ComPtr<IPropertyObject> ProjectOptions(REFCLSID clsid) {
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetProjectOptions(env_.Get(), clsid, &o), S_OK);
    return o;
  }
  ComPtr<IPropertyObject> NewUnit(const char* name, double metres) {
    ComPtr<IPropertyObject> unit;
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostMetricUnit, env_.Get(), &unit), S_OK);
    unit->set_Value(1, TStoredBinValue::Text(name), 0, 0, nullptr);
    unit->set_Value(2, TStoredBinValue::Of<double>(kBinFloat, metres), 0, 0, nullptr);
    return unit;
  }
  YString TextOf(double metres) {
    YString text;
    EXPECT_EQ(height_->as_text(&text, TStoredBinValue::Of<double>(kBinFloat, metres), {kBinFloat, 8, 1}, 0,
                               env_.Get()),
              S_OK);
    return text;
  }

  ComPtr<IPropertyClass> height_;
  TLinearValuePropertyClass* linear_ = nullptr;
};

}  // namespace

TEST_F(LinearValueClassTest, TheHeightIsShownInTheProjectsUnit) {
  ComPtr<IPropertyObject> feet = NewUnit("Survey feet", 1200.0 / 3937.0);
  ASSERT_EQ(ProjectOptions(CLSID_HostUnitOptions)->set_Value(31, TStoredBinValue::Text("Survey feet"), 0, 0, nullptr),
            S_OK);
  ComPtr<IMeasureUnit> unit;
  ASSERT_EQ(height_->get_meas_unit(env_.Get(), &unit), S_OK);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->get_name(), "Survey feet");
  EXPECT_NEAR(100.0 * unit->get_scale(), 328.0833, 1e-4);

  // Without the host's project options there is no unit to show.
  ComPtr<IUnknown> plain;
  ASSERT_EQ(KVCoCreateEnvironment(true, &plain), S_OK);
  TComObject<TDistLinearValuePropertyClass>* other = nullptr;
  ASSERT_EQ(TComObject<TDistLinearValuePropertyClass>::Create(&other), S_OK);
  ComPtr<IPropertyClass> hold = ComPtr<IPropertyClass>::Adopt(other);
  ComPtr<IMeasureUnit> none;
  EXPECT_EQ(hold->get_meas_unit(plain.Get(), &none), S_FALSE);
  EXPECT_FALSE(none);
}

TEST_F(LinearValueClassTest, ANewNumberOfDecimalsIsReadAgainAndTold) {
  ComPtr<IPropertyObject> precision = ProjectOptions(CLSID_HostPrecisionOptions);
  ASSERT_EQ(precision->set_Value(40, TBinValue<unsigned long>(3u), 0, 0, nullptr), S_OK);
  EXPECT_EQ(TextOf(12.34567), "12.346");

  PostRecorder posts(height_.Get());
  ASSERT_EQ(precision->set_Value(40, TBinValue<unsigned long>(1u), 0, 1, nullptr), S_OK);
  EXPECT_EQ(posts.actions.size(), 1u) << "one post of the class";
  EXPECT_EQ(linear_->GetDecimals(), 1);
  EXPECT_EQ(TextOf(12.34567), "12.3");
  ASSERT_EQ(precision->set_Value(42, TBinValue<unsigned long>(6u), 0, 1, nullptr), S_OK);
  EXPECT_EQ(posts.actions.size(), 1u) << "other decimals are not the distance's";
}

TEST_F(LinearValueClassTest, AChangedLinearUnitIsToldWithTheNewUnit) {
  ComPtr<IPropertyObject> units = ProjectOptions(CLSID_HostUnitOptions);
  ComPtr<IMeasureUnit> first;
  height_->get_meas_unit(env_.Get(), &first);
  ComPtr<IPropertyObject> chain = NewUnit("Gunter chain", 20.1168);
  PostRecorder posts(height_.Get());
  ASSERT_EQ(units->set_Value(31, TStoredBinValue::Text("Gunter chain"), 0, 1, nullptr), S_OK);
  ASSERT_EQ(posts.objects.size(), 1u);
  EXPECT_EQ(posts.objects[0], static_cast<IUnknown*>(chain.Get()));
}

TEST_F(LinearValueClassTest, DestroyedOptionsAreForgottenAndFetchedAgain) {
  ComPtr<IMeasureUnit> unit;
  height_->get_meas_unit(env_.Get(), &unit);
  ComPtr<IPropertyObject> units(linear_->CachedUnitsOptions());
  ASSERT_TRUE(units);
  ASSERT_NE(linear_->CachedPrecisionOptions(), nullptr);
  ASSERT_EQ(units->DestroyObject(1, nullptr), S_OK);
  EXPECT_EQ(linear_->CachedUnitsOptions(), nullptr);
  EXPECT_NE(linear_->CachedPrecisionOptions(), nullptr) << "only the destroyed one";
  height_->get_meas_unit(env_.Get(), &unit);
  EXPECT_NE(linear_->CachedUnitsOptions(), nullptr) << "fetched again on the next use";
}

// The class's own creator (not the height's, which the advanced hook lays
// out) gives a number field the project's decimals and a text limit to
// match.
TEST_F(LinearValueClassTest, ItsOwnCreatorGivesNumberFieldsTheProjectsDecimals) {
  ComPtr<IPropertyObject> precision = ProjectOptions(CLSID_HostPrecisionOptions);
  ASSERT_EQ(precision->set_Value(40, TBinValue<unsigned long>(2u), 0, 0, nullptr), S_OK);
  TComObject<TDistLinearValuePropertyClass>* made = nullptr;
  ASSERT_EQ(TComObject<TDistLinearValuePropertyClass>::Create(&made), S_OK);
  ComPtr<IPropertyClass> distance = ComPtr<IPropertyClass>::Adopt(made);
  YString text;
  ASSERT_EQ(distance->as_text(&text, TStoredBinValue::Of<double>(kBinFloat, 2.0), {kBinFloat, 8, 1}, 0, env_.Get()),
            S_OK);
  EXPECT_EQ(text, "2.00");

  ComPtr<IPropertyObject> options = NewOptions();
  ComPtr<IDialogElement> face;
  ASSERT_EQ(distance->get_elem_creator()->create_element(SetOf({options.Get()}).Get(), 1, kOptTropoHeight, 0,
                                                         env_.Get(), nullptr, &face),
            S_OK);
  auto* field = dynamic_cast<CDoubleDialogElem*>(dynamic_cast<TBasePropertyDialogElem*>(face->GetElement())->GetElement());
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->GetDecimals(), 2);
  EXPECT_EQ(field->GetTextLimit(), 22u);
}
