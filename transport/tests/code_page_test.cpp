#include "transport/message/code_page.h"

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
  // "Ωμ测" and a letter beyond the first plane, which takes two units.
  EXPECT_EQ(TCodePage::ToUtf16("\xCE\xA9\xCE\xBC\xE6\xB5\x8B\xF0\x9D\x90\x80"),
            std::string("\xA9\x03\xBC\x03\x4B\x6D\x35\xD8\x00\xDC", 10));
  EXPECT_EQ(TCodePage::ToUtf16("hi"), std::string("h\0i\0", 4)) << "no byte order mark";
}

// Whether a text may go as the code page's bytes, and what a refusal
// names when it may not: German and the em dash are Windows-1252's, Greek
// and Chinese are not.
TEST(CodePage, TellsWhichCharactersItCannotHold) {
  struct Case {
    const char* codePage;
    const char* utf8;
    bool holds;
    const char* lacking;
  };
  const Case cases[] = {
      {"WINDOWS-1252", "Good morning", true, ""},
      {"WINDOWS-1252", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x94 S\xC3\xBC" "d", true, ""},
      {"WINDOWS-1252", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7 \xCE\xB1", false,
       "\xCE\x9A, \xCE\xB1, \xCE\xBB, \xCE\xB7"},
      {"WINDOWS-1252", "Gr\xC3\xBC\xC3\x9F" "e \xE6\xB5\x8B\xE9\x87\x8F\xE6\xB5\x8B", false,
       "\xE6\xB5\x8B, \xE9\x87\x8F"},
      {"WINDOWS-1252", "a\xC3" "b", false, "\xC3"},  // a cut sequence is no character of it
      {"ISO-8859-7", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7", true, ""},
      {"GBK", "\xE6\xB5\x8B\xE9\x87\x8F", true, ""},
      {"GBK", "\xCE\xB1\xC3\x9F", false, "\xC3\x9F"},
  };
  for (const Case& c : cases) {
    const TCodePage cp(c.codePage);
    ASSERT_EQ(cp.Name(), c.codePage);
    EXPECT_EQ(cp.Holds(c.utf8), c.holds) << c.codePage << " " << c.utf8;
    EXPECT_EQ(cp.Lacking(c.utf8), c.lacking) << c.codePage << " " << c.utf8;
    if (c.holds) {
      EXPECT_EQ(cp.FromPeer(cp.ToPeer(c.utf8)), c.utf8) << c.codePage << " " << c.utf8;
    }
  }
}

}  // namespace
}  // namespace TSIP
