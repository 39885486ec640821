// Angles as degrees, minutes and seconds under the four separator sets the
// project's angle formats give.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/framework/propclass/degree_property_class.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/stored_value.h"

namespace {

ComPtr<TDegreePropertyClass> Make() {
  TComObject<TDegreePropertyClass>* obj = nullptr;
  EXPECT_EQ(TComObject<TDegreePropertyClass>::Create(&obj), S_OK);
  return ComPtr<TDegreePropertyClass>::Adopt(obj);
}

constexpr _bin_value_descr kDouble{kBinFloat, 8, 1};

struct Format {
  const char* name;
  const char* strings[4];
};
const Format kDefault{"default", {"\u00B0", "'", "\"", "."}};
const Format kBlanks{"format 2", {" ", " ", "", "."}};
const Format kPacked{"format 3", {".", "", "", ""}};
// Separators a user may set: letters, and a decimal comma.
const Format kLetters{"letters", {"d", "m", "s", "."}};
const Format kComma{"decimal comma", {"\u00B0", "'", "\"", ","}};

YString AsText(TDegreePropertyClass* cls, double degrees, uint32_t flags) {
  YString text;
  EXPECT_EQ(cls->as_text(&text, TStoredBinValue::Of(kBinFloat, degrees), kDouble, flags, nullptr), S_OK);
  return text;
}

}  // namespace

TEST(DegreePropertyClass, WritesEachFormatWithTheDecimalsTheFlagsCarry) {
  struct Case {
    const Format& format;
    double degrees;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {kDefault, 12.5824389, 0, "12\u00B034'56.78\""},  // the class's own two decimals
      {kDefault, 12.5824389, MakeDecimalsFlags(0, 4), "12\u00B034'56.7800\""},
      {kDefault, 12.5824389, MakeDecimalsFlags(0, 0), "12\u00B034'57\""},
      {kBlanks, 12.5824389, MakeDecimalsFlags(0, 2), "12 34 56.78"},
      {kPacked, 12.5824389, MakeDecimalsFlags(0, 2), "12.345678"},
      {kDefault, 29.9999999, MakeDecimalsFlags(0, 2), "30\u00B000'00.00\""},  // carries up
      {kDefault, -0.5, MakeDecimalsFlags(0, 1), "-0\u00B030'00.0\""},
      {kDefault, -0.0000001, MakeDecimalsFlags(0, 1), "0\u00B000'00.0\""},  // no negative zero
  };
  for (const Case& c : cases) {
    auto cls = Make();
    cls->SetStrings(c.format.strings[0], c.format.strings[1], c.format.strings[2], c.format.strings[3]);
    EXPECT_EQ(AsText(cls.Get(), c.degrees, c.flags), c.text) << c.format.name << " " << c.degrees;
  }
  auto cls = Make();
  cls->SetStrings(".", "", "", "");
  cls->SetDefaultStrings();
  EXPECT_EQ(cls->GetString(TDegreePropertyClass::kAfterDegrees), "\u00B0");
  EXPECT_EQ(cls->GetString(TDegreePropertyClass::kDecimalPoint), ".");
}

TEST(DegreePropertyClass, ReadsItsOwnTextsAndLooseOnesAndRefusesTheRest) {
  struct Case {
    const Format& format;
    const char* text;
    bool reads;
    double degrees;
  } cases[] = {
      {kDefault, "12\u00B034'56.78\"", true, 12 + 34 / 60.0 + 56.78 / 3600},
      {kDefault, "12 34 56.78", true, 12 + 34 / 60.0 + 56.78 / 3600},
      {kDefault, "-12 30", true, -12.5},
      {kDefault, "12.5", true, 12.5},
      {kDefault, "12 60 00", false, 0},
      {kDefault, "north", false, 0},
      {kBlanks, "12 34 56.78", true, 12 + 34 / 60.0 + 56.78 / 3600},
      {kPacked, "12.345678", true, 12 + 34 / 60.0 + 56.78 / 3600},
      {kPacked, "12.3", true, 12.5},
      {kPacked, "-0.3000", true, -0.5},
      {kPacked, "12.61", false, 0},
      {kPacked, "12.34x", false, 0},
  };
  for (const Case& c : cases) {
    auto cls = Make();
    cls->SetStrings(c.format.strings[0], c.format.strings[1], c.format.strings[2], c.format.strings[3]);
    TStoredBinValue value = TStoredBinValue::Of(kBinFloat, -99.0);
    const HRESULT hr = cls->from_text(c.text, &value, kDouble, 0, nullptr);
    EXPECT_EQ(hr == S_OK, c.reads) << c.format.name << " " << c.text;
    double read = 0;
    std::memcpy(&read, value.GetData(), sizeof read);
    if (c.reads)
      EXPECT_NEAR(read, c.degrees, 1e-9) << c.format.name << " " << c.text;
    else
      EXPECT_EQ(read, -99.0) << "a refused text leaves the value: " << c.text;
  }
}

TEST(DegreePropertyClass, TextsReadBackWithinTheirDecimals) {
  for (const Format* format : {&kDefault, &kBlanks, &kPacked, &kLetters, &kComma}) {
    auto cls = Make();
    cls->SetStrings(format->strings[0], format->strings[1], format->strings[2], format->strings[3]);
    for (double degrees : {0.0, 0.0001, 1.999999, 45.5, 89.99999, 179.123456, 359.9999999, -12.75}) {
      for (uint32_t decimals : {0u, 2u, 5u}) {
        const YString text = AsText(cls.Get(), degrees, MakeDecimalsFlags(0, decimals));
        double read = 0;
        ASSERT_TRUE(cls->ParseDegrees(text, read)) << format->name << " " << text;
        EXPECT_NEAR(read * 3600, degrees * 3600, 0.5 * std::pow(10.0, -static_cast<double>(decimals)) + 1e-6)
            << format->name << " " << text;
      }
    }
  }
}
