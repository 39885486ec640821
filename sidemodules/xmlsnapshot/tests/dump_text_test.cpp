// The dump's texts: escaping, the cut of reserved sections, values by type
// code, and configuration pages with the " Present" rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/numbers/number_text.h"
#include "platform/framework/stored_value.h"
#include "sidemodules/xmlsnapshot/dump_text.h"

namespace {

using xmldump::CutDumpOrderSections;
using xmldump::EscapeXml;
using xmldump::SettingValueText;

// The broken inputs pin how much goes when a byte sequence is bad: the bytes of that sequence
// disappear and the good text on both sides joins up, so "cut" plus two bytes of a three-byte
// character gives "cut".
TEST(DumpText, EscapingKeepsTheTextReadableAndDropsWhatXmlCannotHold) {
  const struct {
    // The input is a std::string because one case holds a NUL: the explicit length 15 is the 14
    // bytes written plus the literal's own terminator, and both NULs must go. Literals such as
    // "\xFE" "bytes" are split since a hex escape would otherwise swallow the 'b' after it.
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a<b & \"c\" >d", "a&lt;b &amp; &quot;c&quot; &gt;d"},
      {"tab\there\r\nline", "tab\there\r\nline"},
      {std::string("nul\0bell\a esc\x1b", 15), "nulbell esc"},
      {"Ünïcode €", "Ünïcode €"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},           // beyond the basic plane is fine
      {"bad\xFF\xFE" "bytes", "badbytes"},                    // no UTF-8
      {"cut\xE2\x82", "cut"},                              // a sequence cut short
      {"over\xC0\xAFlong", "overlong"},                    // an overlong '/'
      {"sur\xED\xA0\x80rogate", "surrogate"},              // U+D800
      {"non\xEF\xBF\xBF" "char", "nonchar"},               // U+FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeXml(c.in), c.out) << c.in;
}

// A section needs its opening and its closing tag to be cut; a lone tag of either kind stays as
// ordinary text. The line end after the closing tag goes too, even when the text stops after its
// "\r".
TEST(DumpText, ReservedSectionsAreCutWithTheirLineEndAndNeverPastTheEnd) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<DumpOrder>1\t2</DumpOrder>\r\nb", "ab"},
      {"<DumpOrder>x</DumpOrder>\r\nT1\r\n<DumpOrder>y</DumpOrder>\r\nT2", "T1\r\nT2"},
      {"a<DumpOrder>never closed", "a<DumpOrder>never closed"},
      {"a</DumpOrder>\r\nb", "a</DumpOrder>\r\nb"},
      {"<DumpOrder>x</DumpOrder>\r\nrow<DumpOrder>open", "row<DumpOrder>open"},
      {"a<DumpOrder>x</DumpOrder>", "a"},
      {"a<DumpOrder>x</DumpOrder>\r", "a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CutDumpOrderSections(c.in), c.out) << c.in;
}

// The C++ type of the argument sets the stored width, so int16_t{-2} becomes a two-byte value. The
// bytes are copied in the machine's own order.
template <class T>
TTypedKeyValue Typed(uint32_t type, T v) {
  TTypedKeyValue out{{type, sizeof(T), 1}, std::vector<uint8_t>(sizeof(T))};
  std::memcpy(out.bytes.data(), &v, sizeof(T));
  return out;
}

TEST(DumpText, ValuesAreWrittenByTheirTypeCode) {
  EXPECT_EQ(SettingValueText(Typed(kBinUnsigned, uint32_t{4294967295u})), "4294967295");
  EXPECT_EQ(SettingValueText(Typed(kBinSigned, int16_t{-2})), "-2");
  // As 16 bits 255 is 0x00FF with a clear top bit; extending the sign from the low byte would give
  // -1.
  EXPECT_EQ(SettingValueText(Typed(kBinSigned, int16_t{255})), "255");
  EXPECT_EQ(SettingValueText(Typed(kBinSigned, int64_t{0x100000005})), "5") << "low 32 bits";
  EXPECT_EQ(SettingValueText(Typed(kBinUnsigned, uint8_t{200})), "200");
  EXPECT_EQ(SettingValueText(Typed(kBinFloat, 2.5)), FormatDouble(2.5, 5, false));
  EXPECT_EQ(SettingValueText(Typed(kBinFloat, 2.5f)), FormatDouble(2.5, 5, false));
  EXPECT_EQ(SettingValueText(Typed(kBinFloat, 0.0)), FormatDouble(0.0, 5, false));
  EXPECT_EQ(SettingValueText(Typed(kBinRecord, int32_t{7})), std::nullopt) << "records are left out";
  // An empty text differs from nullopt: a value without data, or a float of an unknown size such
  // as 2, still has a text, while a record has none.
  EXPECT_EQ(SettingValueText(TTypedKeyValue{{kBinNone, 0, 0}, {}}), "");
  TTypedKeyValue odd{{kBinFloat, 2, 1}, {1, 2}};
  EXPECT_EQ(SettingValueText(odd), "");
  TTypedKeyValue text{{kBinText, 0, 1}, {'a', '<', 'b', 0}};
  EXPECT_EQ(SettingValueText(text), "a<b");
}

// Names sort by byte value, so the leading space comes first and capitals come before small
// letters. The nested page follows its parent's properties at the same indentation.
TEST(DumpText, APageShowsValuesInNameOrderHidesThoseMarkedAbsentAndNeverASecret) {
  TGenericRegistryKey scratch(TSettingKeyScheme::Root(), "page-test", 0, true);
  TGenericRegistryKey page(scratch, "Opt<ions>", 0, true);
  page.AddValue("b", TStoredBinValue::Of(kBinSigned, int32_t{-1}));
  page.AddValue("a & c", TStoredBinValue::Text("x\"y"));
  page.AddValue("Hidden", TStoredBinValue::Text("never"));
  // An integer zero under "Hidden Present" hides "Hidden", and the marker itself is not written
  // either.
  page.AddValue("Hidden Present", TStoredBinValue::Of(kBinUnsigned, uint32_t{0}));
  page.AddValue("Texted", TStoredBinValue::Text("shown"));
  page.AddValue("Texted Present", TStoredBinValue::Text("1"));
  page.AddValue("Floated", TStoredBinValue::Text("shown too"));
  // A float zero does not hide its value, nor does the text "1" above; both markers still stay out
  // of the page.
  page.AddValue("Floated Present", TStoredBinValue::Of(kBinFloat, 0.0));
  // With nothing before the suffix there is no value to mark, so this one is written like any
  // other.
  page.AddValue(" Present", TStoredBinValue::Text("ordinary"));
  page.AddValue("Record", TStoredBinValue::Of(kBinRecord, int32_t{3}));
  // The odd capitals check that the name is matched without regard to case; the property stays,
  // with its text blanked.
  page.AddValue("PassWord", TStoredBinValue::Text("secret"));
  TGenericRegistryKey inner(page, "Inner", 0, true);
  inner.AddValue("z", TStoredBinValue::Of(kBinUnsigned, uint8_t{1}));

  std::string text;
  xmldump::AppendConfigurationPage(page, text);
  EXPECT_EQ(text,
            "    <Page Title=\"Opt&lt;ions&gt;\">\r\n"
            "      <Property Title=\" Present\">ordinary</Property>\r\n"
            "      <Property Title=\"Floated\">shown too</Property>\r\n"
            "      <Property Title=\"PassWord\"></Property>\r\n"
            "      <Property Title=\"Texted\">shown</Property>\r\n"
            "      <Property Title=\"a &amp; c\">x&quot;y</Property>\r\n"
            "      <Property Title=\"b\">-1</Property>\r\n"
            "    <Page Title=\"Inner\">\r\n"
            "      <Property Title=\"z\">1</Property>\r\n"
            "    </Page>\r\n"
            "    </Page>\r\n");
  EXPECT_EQ(text.find("secret"), std::string::npos);
  scratch.Delete();
}

}  // namespace
