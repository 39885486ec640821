#include "transport/connection/code_page.h"

#include <gtest/gtest.h>

namespace TSIP {
namespace {

TEST(CodePage, WindowsLatinRoundTripsAndCountsOneBytePerCharacter) {
  const TCodePage cp;
  EXPECT_EQ(cp.Name(), "WINDOWS-1252");
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC";  // "Grüß €"
  const std::string peer = cp.ToPeer(utf8);
  EXPECT_EQ(peer, "Gr\xFC\xDF \x80");
  EXPECT_EQ(cp.FromPeer(peer), utf8);
}

TEST(CodePage, CharactersTheCodePageLacksBecomeQuestionMarks) {
  const TCodePage cp;
  // A Cyrillic letter, a broken UTF-8 lead byte, then plain text.
  EXPECT_EQ(cp.ToPeer("a\xD0\x96" "b\xC3" "c"), "a?b?c");
  // 0x81 has no character in windows-1252.
  EXPECT_EQ(cp.FromPeer("x\x81y"), "x\xEF\xBF\xBDy");
}

TEST(CodePage, AnotherCodePageCanBeChosenAndAnUnknownOneFallsBack) {
  EXPECT_EQ(TCodePage("ISO-8859-5").ToPeer("\xD0\x96"), "\xB6");
  EXPECT_EQ(TCodePage("NO-SUCH-CODE-PAGE").Name(), "WINDOWS-1252");
}

// Plain ASCII passes unconverted only through code pages that write it as
// ASCII; the others still convert it.
TEST(CodePage, AsciiTextIsConvertedWhereTheCodePageWritesItOtherwise) {
  struct Case {
    const char* codePage;
    std::string utf8;
    std::string peer;
  };
  const Case cases[] = {
      {"WINDOWS-1252", std::string("a+b ~\0z", 7), std::string("a+b ~\0z", 7)},
      {"ISO-8859-5", "user7", "user7"},
      {"UTF-16LE", "hi", std::string("h\0i\0", 4)},
      {"UTF-7", "a+b", "a+-b"},
  };
  for (const Case& c : cases) {
    const TCodePage cp(c.codePage);
    ASSERT_EQ(cp.Name(), c.codePage);
    EXPECT_EQ(cp.ToPeer(c.utf8), c.peer) << c.codePage;
    EXPECT_EQ(cp.FromPeer(c.peer), c.utf8) << c.codePage;
  }
}

TEST(CodePage, UnicodeBodiesAreLittleEndianUtf16) {
  EXPECT_EQ(TCodePage::FromUtf16(std::string("h\0i\0\xAC\x20", 6)), "hi\xE2\x82\xAC");
  EXPECT_EQ(TCodePage::FromUtf16(std::string("h\0i", 3)), "h");  // odd last byte dropped
}

}  // namespace
}  // namespace TSIP
