#include <gtest/gtest.h>

#include <limits>

#include "exchangexml/exchange_xml_element.h"
#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"

namespace {

// The test binary's user writes numbers with U+066B (see
// test_number_locale.cpp).
constexpr const char* kSep = "\xD9\xAB";

struct LogCapture {
  std::vector<std::string> lines;
  ScopedExchangeXMLLog scope{[this](std::string_view line) { lines.emplace_back(line); }};
};

TEST(ExchangeXMLElement, KeepsTheFirstValueOfAnId) {
  TExchangeXMLElement element(kXmlPoint);
  element.SetText(kXaName, "A");
  element.SetText(kXaName, "B");
  element.SetInt(kXaName, 5);
  EXPECT_EQ(element.GetText(kXaName), "A");
  EXPECT_EQ(element.GetAttributeCount(), 1u);
  EXPECT_EQ(element.GetText(kXaComment), "");
  EXPECT_FALSE(element.HasAttribute(kXaComment));
}

TEST(ExchangeXMLElement, WritesFixedPointNumbersWithTheUsersSeparator) {
  struct Case {
    double value;
    int decimals;
    std::string text;
  } cases[] = {
      {12.5, 10, std::string("12") + kSep + "5"},
      {3.0, 10, "3"},
      {0.0, 10, "0"},
      {-0.25, 10, std::string("-0") + kSep + "25"},
      {-0.00000000001, 10, "0"},
      {47.123456789012345, 12, std::string("47") + kSep + "123456789012"},
      {std::numeric_limits<double>::quiet_NaN(), 10, ""},
      {std::numeric_limits<double>::infinity(), 10, ""},
  };
  for (const Case& c : cases) {
    TExchangeXMLElement element(kXmlPoint);
    element.SetDouble(kXaLat, c.value, c.decimals);
    EXPECT_EQ(element.GetText(kXaLat), c.text) << c.value;
  }
}

TEST(ExchangeXMLElement, ReadsNumbersWithAnyOfTheThreeSeparatorsAndRefusesWhatIsNotFinite) {
  struct Case {
    std::string text;
    double expected;
    bool logged;
  } cases[] = {
      {"12.5", 12.5, false},
      {"12,5", 12.5, false},
      {std::string("12") + kSep + "5", 12.5, false},
      {"-0.25", -0.25, false},
      {"1e3", 1000, false},
      {"abc", 0, false},
      {"", -7, false},  // empty: the default
      {"1e999", -7, true},
      {"-1e999", -7, true},
      {"inf", -7, true},
      {"nan", -7, true},
      {"INFINITY", -7, true},
      // Read as the C library's strtod reads them, whichever way is taken.
      {".5", 0.5, false},
      {"5.", 5, false},
      {"-0", 0, false},
      {"+2.5", 2.5, false},
      {" 2.5", 2.5, false},
      {"2.5x", 2.5, false},
      {"1e-400", 0, false},
      {"4.9e-324", 4.9e-324, false},
      {"0.1000000000000000055511151231257827", 0.1, false},
      {"45.500019999999999", 45.500019999999999, false},
      {"0x10", 16, false},
      {"1e", 1, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    TExchangeXMLElement element(kXmlGPS);
    element.SetText(kXaAntHt, c.text);
    EXPECT_EQ(element.GetDouble(kXaAntHt, -7), c.expected) << c.text;
    EXPECT_EQ(!log.lines.empty(), c.logged) << c.text;
  }
  TExchangeXMLElement absent(kXmlGPS);
  EXPECT_EQ(absent.GetDouble(kXaAntHt, 1.5), 1.5);
}

TEST(ExchangeXMLElement, ReadsIntegersExactlyAndOverflowAsAbsentWithALogLine) {
  TExchangeXMLElement element(kXmlPoint);
  element.SetText(kXaId, "4294967295");
  element.SetText(kXaDesignPtId, "99999999999");
  element.SetText(kXaStatus, "");
  element.SetInt(kXaColor, static_cast<int32_t>(0x80000000u));
  element.SetInt(kXaPointType, 0x1001);
  LogCapture log;
  EXPECT_EQ(static_cast<uint32_t>(element.GetInt(kXaId, 0)), 4294967295u);
  EXPECT_EQ(element.GetInt(kXaStatus, 3), 0);  // empty is 0, not the default
  EXPECT_EQ(element.GetInt(kXaName, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(element.GetInt(kXaDesignPtId, 0x7FFFFFFF), 0x7FFFFFFF);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("DesignPtId"), std::string::npos);
  EXPECT_EQ(element.GetText(kXaColor), "80000000");
  EXPECT_EQ(static_cast<uint32_t>(element.GetInt(kXaColor, 0)), 0x80000000u);
  EXPECT_EQ(element.GetText(kXaPointType), "design,stake");
  EXPECT_EQ(element.GetInt(kXaPointType, 0), 0x1001);
}

TEST(ExchangeXMLElement, ReadsBooleansAsTrueOnlyForTrue) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"true", true}, {"TRUE", true}, {"True", true}, {"false", false}, {"1", false}, {"yes", false},
               {" true", false}, {"", false}};
  for (const Case& c : cases) {
    TExchangeXMLElement element(kXmlGPS);
    element.SetText(kXaUseInWA, c.text);
    EXPECT_EQ(element.GetBool(kXaUseInWA), c.expected) << c.text;
  }
  TExchangeXMLElement element(kXmlGPS);
  element.SetBool(kXaCorrectBase, true);
  element.SetBool(kXaUseInWA, false);
  EXPECT_EQ(element.GetText(kXaCorrectBase), "true");
  EXPECT_EQ(element.GetText(kXaUseInWA), "false");
  EXPECT_FALSE(element.GetBool(kXaRequired));
}

TEST(ExchangeXMLElement, ListsOfNumbersTakeThePointAndReadBackValueForValue) {
  TExchangeXMLElement element(kXmlCamera);
  element.SetDoubleList(kXaDistortionK, {0.5, -1.25, 3, 1e-7}, 10);
  EXPECT_EQ(element.GetText(kXaDistortionK), "0.5,-1.25,3,0.0000001");
  std::vector<double> read = {9};
  element.GetDoubleList(kXaDistortionK, read);
  EXPECT_EQ(read, (std::vector<double>{9, 0.5, -1.25, 3, 1e-7}));

  LogCapture log;
  TExchangeXMLElement hostile(kXmlCamera);
  hostile.SetText(kXaDistortionP, "1.5,,nan,1e999,2");
  std::vector<double> kept;
  hostile.GetDoubleList(kXaDistortionP, kept);
  EXPECT_EQ(kept, (std::vector<double>{1.5, 2}));
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST(ExchangeXMLElement, ListsOfTextsSplitAtCommasWithoutEmptyPieces) {
  TExchangeXMLElement element(kXmlCodeAttribute);
  element.SetTextList(kXaList, {"oak", "pine, old", "birch"});
  EXPECT_EQ(element.GetText(kXaList), "oak,pine; old,birch");
  std::vector<YString> read = {"stale"};
  element.GetTextList(kXaList, read);
  EXPECT_EQ(read, (std::vector<YString>{"oak", "pine; old", "birch"}));

  TExchangeXMLElement sparse(kXmlCodeAttribute);
  sparse.SetText(kXaList, ",a,,b,");
  sparse.GetTextList(kXaList, read);
  EXPECT_EQ(read, (std::vector<YString>{"a", "b"}));
}

TEST(ExchangeXMLElement, ReadsTimesFromTheirFirstSixIntegers) {
  struct Case {
    const char* text;
    TGPSTime expected;
  } cases[] = {
      {"2008-04-30 09-31-32", TGPSTime(2008, 4, 30, 9, 31, 32)},
      {"2008-04-30 09:31:32", TGPSTime(2008, 4, 30, 9, 31, 32)},
      {"2008-04-30", TGPSTime(2008, 4, 30, 0, 0, 0)},
      {"2008/04/30T09.31", TGPSTime(2008, 4, 30, 9, 31, 0)},
      {"2008-04-30 09-31-32-77", TGPSTime(2008, 4, 30, 9, 31, 32)},
      {"", TGPSTime()},
      {"garbage", TGPSTime()},
      {"99999999999-01-01", TGPSTime()},
  };
  for (const Case& c : cases) {
    TExchangeXMLElement element(kXmlTS);
    element.SetText(kXaTime, c.text);
    EXPECT_EQ(element.GetTime(kXaTime), c.expected) << c.text;
  }
  TExchangeXMLElement element(kXmlTS);
  EXPECT_EQ(element.GetTime(kXaTime), TGPSTime());
  const TGPSTime time(2021, 12, 31, 23, 59, 58);
  element.SetTime(kXaTime, time);
  EXPECT_EQ(element.GetText(kXaTime), "2021-12-31 23-59-58");
  EXPECT_EQ(element.GetTime(kXaTime), time);
}

}  // namespace
