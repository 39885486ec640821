/*
 * Checks how an angle property class turns numbers into text and back while the options behind it
 * change. The fixture builds a root environment, a project environment on top of it and one
 * property class; the tests write options at the root and ask the class through the project. The
 * same class object lives through a whole test, so a result kept from before an option change
 * would show up as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/propobj/property_access.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "select/angle/angle_property_class.h"

namespace {

// Both directions, as_text and from_text, use this descriptor; its 8 bytes are the double that
// Read copies out.
constexpr _bin_value_descr kDouble{kBinFloat, 8, 1};

// A project environment; the unit, format and precision options are the
// root environment's, which the test changes as a user would in the
// options dialog.
class AnglePropertyClassTest : public HostModelTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(job.Load(R"(<objects><obj class="Project" h="1"/></objects>)", env.Get()), S_OK) << job.Error();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Object(1), &project), S_OK);
    ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostUnitOptions, &units), S_OK);
    ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostFormatOptions, &formats), S_OK);
    ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostPrecisionOptions, &precision), S_OK);
    angle = CreateAnglePropClass();
    ASSERT_TRUE(angle);
  }
  void TearDown() override {
    // The class is released first, while the environment it was used with is still open.
    angle = nullptr;
    if (TEnvironment* e = TEnvironment::From(project.Get())) e->Close();
  }
  // A failed ASSERT here leaves only this helper, so the test itself runs on.
  void Set(IPropertyObject* options, int32_t id, uint32_t value) {
    ASSERT_EQ(SetPropertyRaw(options, id, &value, true), S_OK);
  }
  // The value is already in the unit shown: 12.5824389 goes in as degrees, not radians.
  YString Text(double value) {
    YString text;
    EXPECT_EQ(angle->as_text(&text, TStoredBinValue::Of(kBinFloat, value), kDouble, 0, project.Get()), S_OK);
    return text;
  }
  // Any result but S_OK, S_FALSE included, counts as unreadable and leaves value untouched.
  bool Read(const YString& text, double& value) {
    TStoredBinValue read = TStoredBinValue::Of(kBinFloat, 0.0);
    if (angle->from_text(text, &read, kDouble, 0, project.Get()) != S_OK) return false;
    std::memcpy(&value, read.GetData(), sizeof value);
    return true;
  }
  double Scale() {
    ComPtr<IMeasureUnit> unit;
    // 0 stands for no unit, so a check against a real scale fails.
    if (angle->get_meas_unit(project.Get(), &unit) != S_OK || !unit) return 0;
    return unit->get_scale();
  }

  THostFixture job;
  ComPtr<IUnknown> root, project;
  ComPtr<IPropertyObject> units, formats, precision;
  ComPtr<TCAnglePropClass> angle;
};

TEST_F(AnglePropertyClassTest, DegreesShowAsDmsAndFollowTheFormatWithoutReopening) {
  Set(units.Get(), 32, 0);
  Set(formats.Get(), 35, 0);
  Set(precision.Get(), 43, 2);
  // 0.5824389 * 60 = 34.946334 minutes, and 0.946334 * 60 = 56.78 seconds at two decimals.
  EXPECT_EQ(Text(12.5824389), "12\u00B034'56.78\"");
  EXPECT_NEAR(Scale(), 180 / 3.14159265358979323846, 1e-12) << "degrees per radian";
  Set(formats.Get(), 35, 3);
  // The digits after the point are 34 minutes and 56.78 seconds run together, not a decimal
  // fraction of a degree.
  EXPECT_EQ(Text(12.5824389), "12.345678") << "the packed form after the format option changed";
  Set(formats.Get(), 35, 2);
  EXPECT_EQ(Text(12.5824389), "12 34 56.78");
  Set(precision.Get(), 43, 0);
  EXPECT_EQ(Text(12.5824389), "12 34 57") << "the decimals follow the precision option";
  double read = 0;
  ASSERT_TRUE(Read("12 30 00", read));
  EXPECT_NEAR(read, 12.5, 1e-12);
}

TEST_F(AnglePropertyClassTest, OtherUnitsShowPlainNumbersWithTheAngleDecimals) {
  EXPECT_NE(Text(1.0).find("\u00B0"), YString::npos) << "degrees at first";
  Set(units.Get(), 32, 1);  // gons, changed while the class lives
  Set(precision.Get(), 44, 3);
  // No call that takes the environment comes between the option change and this check, so the
  // class must notice the change without being asked to format.
  EXPECT_FALSE(angle->FormatsAsDms());
  EXPECT_NEAR(Scale(), 200 / 3.14159265358979323846, 1e-12);
  EXPECT_EQ(Text(123.45678), "123.457");
  double read = 0;
  ASSERT_TRUE(Read("100.5", read));
  EXPECT_DOUBLE_EQ(read, 100.5);
  EXPECT_EQ(angle->Decimals(), 3);
}

TEST_F(AnglePropertyClassTest, AnIndexPastTheUnitTableIsUnknown) {
  Set(units.Get(), 32, 7);
  ComPtr<IMeasureUnit> unit;
  EXPECT_EQ(angle->get_meas_unit(project.Get(), &unit), S_FALSE);
  EXPECT_FALSE(unit);
  EXPECT_EQ(angle->AngularUnitIndex(), -1);
  Set(units.Get(), 32, 0xFFFFFFFFu);
  EXPECT_EQ(angle->AngularUnitIndex(), -1) << "no negative index from a stored unsigned value";
}

}  // namespace
