// The text conventions: six-decimal positions, KML colours, and texts made
// safe for XML and for the viewer's HTML.
#include <gtest/gtest.h>

#include "kml/export/kml_text.h"

namespace {

TEST(KmlText, PositionsHaveSixDecimalsLongitudeFirst) {
  // Longer values are rounded to six decimals and shorter ones padded: 139.61383725278 gives
  // 139.613837 and 70.1535 gives 70.153500.
  EXPECT_EQ(kml::FormatPosition({139.61383725278, 35.1608750388, 70.1535}), "139.613837,35.160875,70.153500");
  std::string coordinates;
  kml::AppendVertex(coordinates, {-0.5, -45.25, -1});
  EXPECT_EQ(coordinates, "-0.500000,-45.250000,-1.000000\r\n");
}

// The value already has blue in its high and red in its low byte, so its six digits follow the
// alpha unswapped: 0xFF0000 with alpha 0xFF gives FFFF0000.
TEST(KmlText, ColoursAreEightHexDigitsAlphaBlueGreenRed) {
  const struct {
    uint32_t value;
    uint8_t alpha;
    const char* text;
  } cases[] = {
      {0x00FF00, 0xFF, "FF00FF00"}, {0xFF0000, 0xFF, "FFFF0000"}, {0x808080, 0xFF, "FF808080"},
      {0x0000FF, 0xFF, "FF0000FF"}, {0x008000, 0xFF, "FF008000"}, {0x808080, 0x88, "88808080"},
      {0xC0FFEEEE, 0xFF, "FFFFEEEE"},  // flag bits above the colour never reach the text
  };
  for (const auto& c : cases) EXPECT_EQ(kml::Color(c.value, c.alpha), c.text) << std::hex << c.value;
}

TEST(KmlText, CharactersXmlCannotHoldAreDropped) {
  // The literal is split because a hex escape takes every hex digit after it, so an unbroken \x01b
  // would be one character.
  EXPECT_EQ(kml::XmlSafe("a\x01" "b\x1F" "c\td\r\ne"), "abc\td\r\ne");
  EXPECT_EQ(kml::XmlSafe("lone \xED\xA0\x80 surrogate"), "lone  surrogate");
  // The lone lead byte C3 is dropped without the space after it, while the complete pair C3 A9
  // stays.
  EXPECT_EQ(kml::XmlSafe("bad \xFF\xC3 bytes \xC3\xA9"), "bad  bytes \xC3\xA9");
  EXPECT_EQ(kml::XmlSafe("\xEF\xBF\xBF\xEF\xBF\xBE"), "") << "U+FFFF and U+FFFE";
  EXPECT_EQ(kml::XmlSafe("overlong \xC0\xAF"), "overlong ");
  EXPECT_EQ(kml::XmlSafe("]]> stays"), "]]> stays");
}

TEST(KmlText, DescriptionsAreEscapedAndCutBetweenCharacters) {
  EXPECT_EQ(kml::HtmlEscaped("a<b>&c"), "a&lt;b&gt;&amp;c");
  // The limit counts characters, not bytes: two of these take four bytes.
  EXPECT_EQ(kml::LimitCharacters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(kml::LimitCharacters("abc", 10), "abc");
  EXPECT_EQ(kml::LimitCharacters(std::string(2000, 'x'), kml::kDescriptionLimit).size(), 1023u);
}

}  // namespace
