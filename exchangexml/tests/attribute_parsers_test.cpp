/*
 * Pins down how attribute text becomes a 32-bit value and how a value becomes text again. The
 * first test calls the integer reader with an explicit radix; the others go through the shared
 * schema, which picks the conversion by attribute id. Enumerations are checked both ways with the
 * same rows, flag lists separately for writing and reading, since several texts can stand for one
 * value.
 */
#include <gtest/gtest.h>

#include "exchangexml/exchange_xml_schema.h"

namespace {

// Skips leading blanks, takes a sign and digits, and stops at the first other character; no digits
// give 0. The accepted range joins signed and unsigned, from -2147483648 to 4294967295, and
// anything beyond gives no value. So 3000000000 comes back as 3000000000 - 4294967296 =
// -1294967296.
TEST(ReadInteger32, ReadsLikeStrtolAndKeepsEveryThirtyTwoBitPattern) {
  struct Case {
    const char* text;
    int radix;
    std::optional<int32_t> expected;
  } cases[] = {
      {"42", 10, 42},
      {"  -17xyz", 10, -17},
      {"+8", 10, 8},
      {"", 10, 0},
      {"abc", 10, 0},
      {"2147483647", 10, 2147483647},
      {"-2147483648", 10, INT32_MIN},
      {"4294967295", 10, -1},  // an id written unsigned comes back as the same bits
      {"3000000000", 10, static_cast<int32_t>(3000000000u)},
      {"4294967296", 10, std::nullopt},
      {"-2147483649", 10, std::nullopt},
      {"99999999999999999999999", 10, std::nullopt},
      {"ff", 16, 255},
      {"FF", 16, 255},
      {"0x1A", 16, 26},
      {"80000000", 16, INT32_MIN},
      {"ffffffff", 16, -1},
      {"100000000", 16, std::nullopt},
      {"ByCode", 16, 11},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadInteger32(c.text, c.radix), c.expected) << c.text << " radix " << c.radix;
}

TEST(EnumAttributeParser, WritesNamesOrNumbersInItsRadixAndReadsThemBack) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  // A value without a name is written in the attribute's radix: colours in hex as an unsigned
  // pattern without leading zeros, the others in decimal with their sign. Each row must hold the
  // exact written spelling, as it is also read back.
  struct Case {
    int32_t id;
    int32_t value;
    const char* text;
  } written[] = {
      {kXaColor, -2, "bycode"},    {kXaColor, -1, "bylayer"},       {kXaColor, 255, "ff"},
      {kXaColor, INT32_MIN, "80000000"},                            {kXaColor, 0x00FF00, "ff00"},
      {kXaStatus, 0, "New"},       {kXaStatus, 3, "Updated"},       {kXaStatus, 7, "7"},
      {kXaLineStyle, 4, "dashdotdot"}, {kXaLineStyle, -9, "-9"},    {kXaRepeat, 3, "multibs"},
      {kXaSet, 1, "end"},          {kXaSetOfSets, 0, "begin"},      {kXaImageType, 1, "tele"},
      {kXaAntHtType, 1, "slant"},  {kXaAttributeType, 4, "int"},    {kXaFormat, 1, "bmp"},
  };
  for (const Case& c : written) {
    EXPECT_EQ(schema.FormatValue(c.id, c.value), c.text) << c.id;
    EXPECT_EQ(schema.ParseValue(c.id, c.text), c.value) << c.text;
  }
}

TEST(EnumAttributeParser, MatchesNamesOnlyExactly) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  EXPECT_EQ(schema.ParseValue(kXaColor, "FF"), 255);
  EXPECT_EQ(schema.ParseValue(kXaColor, "ByCode"), 11);  // "B" is a digit, "y" ends the number
  // "new" is not the name "New"; it is read as a number, has no digits and gives 0, which is also
  // New's value.
  EXPECT_EQ(schema.ParseValue(kXaStatus, "new"), 0);
  EXPECT_EQ(schema.ParseValue(kXaStatus, "Edited"), 1);
  EXPECT_EQ(schema.ParseValue(kXaStatus, "Deleted"), 2);
  EXPECT_EQ(schema.ParseValue(kXaColor, "1ffffffff"), std::nullopt);
}

// An entry is written when all its bits are set in the value. 0x0A is 2 + 8, so hz.control and
// cogo appear, but control needs 6 and does not; 6 itself yields control and both of its parts.
TEST(FlagAttributeParser, WritesEveryCoveredEntryInTableOrder) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  struct Case {
    int32_t id;
    int32_t value;
    const char* text;
  } cases[] = {
      {kXaPointType, 0x0A, "hz.control,cogo"},
      {kXaPointType, 6, "control,hz.control,ht.control"},
      {kXaPointType, 0, ""},
      {kXaPointType, 0x10000, ""},  // bits no entry covers are not written
      {kXaTSType, 96, "hz.resect,ht.resect,resect"},
      {kXaTSType, 0x8001, "station,stake"},
      {kXaExclude, 5, "ha,sd"},
      {kXaGPSType, 0x3F, "base,topo,autotopo,offset,check,stake"},
      {kXaSolutionType, 0x480, "standalone,phasediff"},
      {kXaDLType, 0x0D, "run,BS,FS"},
  };
  for (const Case& c : cases) EXPECT_EQ(schema.FormatValue(c.id, c.value), c.text) << c.value;
}

// Splits at commas and joins the bits of exactly matching names, so cogo 8 and GPS 16 give 24.
// There is no fallback to numbers as with enumerations: "123" gives 0.
TEST(FlagAttributeParser, ReadsKnownPiecesAndIgnoresTheRest) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  EXPECT_EQ(schema.ParseValue(kXaPointType, "cogo,xyz,GPS"), 24);
  EXPECT_EQ(schema.ParseValue(kXaPointType, "hz.control,ht.control"), 6);
  EXPECT_EQ(schema.ParseValue(kXaPointType, "control"), 6);
  EXPECT_EQ(schema.ParseValue(kXaPointType, "gps,Cogo"), 0);
  EXPECT_EQ(schema.ParseValue(kXaPointType, ",,design,,"), 1);
  EXPECT_EQ(schema.ParseValue(kXaPointType, "123"), 0);
  EXPECT_EQ(schema.ParseValue(kXaTSType, "stake"), 32768);
  // Overlapping names are combined with OR; adding them would give 192.
  EXPECT_EQ(schema.ParseValue(kXaTSType, "hz.resect,ht.resect,resect"), 96);
}

// These follow the integer reader at radix 10: trailing text is dropped, empty text is 0, and
// 4294967296 no longer fits.
TEST(IntegerAttributes, WithoutAParserAreDecimal) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  EXPECT_EQ(schema.FormatValue(kXaEpochs, -5), "-5");
  EXPECT_EQ(schema.ParseValue(kXaId, "12abc"), 12);
  EXPECT_EQ(schema.ParseValue(kXaId, ""), 0);
  EXPECT_EQ(schema.ParseValue(kXaId, "4294967296"), std::nullopt);
}

}  // namespace
