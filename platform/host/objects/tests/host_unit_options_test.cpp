// The unit options name their linear unit through their units face, and a
// unit tells number editors how to scale a value in metres.
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/host/objects/unit_options_units.h"

TEST_F(HostModelTest, UnitOptionsAnswerTheLinearUnitTheyChoose) {
  ComPtr<IPropertyObject> options = New(CLSID_HostUnitOptions);
  ComPtr<IUnitOptionsUnits> units = options.As<IUnitOptionsUnits>();
  ASSERT_TRUE(units);
  ComPtr<IUnknown> unit;
  EXPECT_EQ(units->GetLinearUnit(&unit), S_FALSE) << "none chosen yet";
  EXPECT_FALSE(unit);
  EXPECT_EQ(units->HostOperation1(), E_NOTIMPL);

  ComPtr<IPropertyObject> feet = New(CLSID_HostMetricUnit);
  feet->set_Value(1, Text("Chain feet"), 0, 0, nullptr);
  feet->set_Value(2, Of(kBinFloat, 0.3048), 0, 0, nullptr);
  ASSERT_EQ(options->set_Value(kUnitOptionsLinearUnit, Text("Chain feet"), 0, 0, nullptr), S_OK);
  ASSERT_EQ(units->GetLinearUnit(&unit), S_OK);
  EXPECT_EQ(unit.Get(), static_cast<IUnknown*>(feet.Get())) << "the same object, as its identity";
  EXPECT_FALSE(New(CLSID_HostPrecisionOptions).As<IUnitOptionsUnits>()) << "only unit options answer";
}

TEST_F(HostModelTest, AUnitScalesMetresIntoItselfForNumberEditors) {
  ComPtr<IPropertyObject> feet = New(CLSID_HostMetricUnit);
  feet->set_Value(1, Text("US Feet"), 0, 0, nullptr);
  feet->set_Value(2, Of(kBinFloat, 0.3048), 0, 0, nullptr);
  ComPtr<IMeasureUnit> measure = feet.As<IMeasureUnit>();
  ASSERT_TRUE(measure);
  EXPECT_EQ(measure->get_name(), "US Feet");
  EXPECT_NEAR(10.0 * measure->get_scale(), 32.8084, 1e-4) << "10 m shown in feet";
}

TEST_F(HostModelTest, TheUnitLibraryHoldsMetresAndFeet) {
  ComPtr<IPropertyObjectSet> units;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_HostMetricUnit, env.Get(), &units), S_OK);
  for (auto [name, metres] : {std::pair{"Meters", 1.0}, {"Feet", 0.3048}}) {
    ComPtr<IPropertyObject> unit;
    ASSERT_EQ(units->find_by_key(Text(name), &unit), S_OK) << name;
    ComPtr<IMeasureUnit> measure = unit.As<IMeasureUnit>();
    ASSERT_TRUE(measure) << name;
    EXPECT_EQ(measure->get_name(), name);
    EXPECT_DOUBLE_EQ(measure->get_scale(), 1.0 / metres) << name;
  }
}
