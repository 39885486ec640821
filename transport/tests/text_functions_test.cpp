#include "transport/message/text_functions.h"

#include <gtest/gtest.h>

namespace TSIP {
namespace {

TEST(TextSearch, FindCharInRangeNeverReturnsNull) {
  const char* text = "abc";
  EXPECT_EQ(FindCharInRange(text, text + 3, 'b'), text + 1);
  const char* miss = FindCharInRange(text, text + 3, 'x');
  EXPECT_EQ(miss, text + 3);
  EXPECT_EQ(*miss, 0);
  // A range that ends before it begins answers its end.
  EXPECT_EQ(FindCharInRange(text + 2, text + 1, 'a'), text + 1);
}

TEST(TextSearch, FindCharBeforeHonoursTheStopCharacter) {
  const char* a = "a;b=c";
  EXPECT_EQ(FindCharBefore(a, '=', ';'), nullptr);
  const char* b = "b=c;d";
  EXPECT_EQ(FindCharBefore(b, '=', ';'), b + 1);
  EXPECT_EQ(FindCharBefore(a, '=', 0), a + 3);
  EXPECT_EQ(FindCharBefore(a, '=', '#'), a + 3);
}

TEST(TextSearch, FindUnescapedQuoteCountsBackslashes) {
  const char* one = R"(a\"b"c)";
  EXPECT_EQ(FindUnescapedQuote(one), one + 4);
  const char* two = R"(a\\"b)";
  EXPECT_EQ(FindUnescapedQuote(two), two + 3);
  const char* first = R"("x)";
  EXPECT_EQ(FindUnescapedQuote(first), first);
  EXPECT_EQ(FindUnescapedQuote(R"(a\"b)"), nullptr);
}

TEST(TextSearch, FindInStringsCrossesZeroBytesButNotTheEnd) {
  const char body[] = "first\0second--b\0third";
  const char* end = body + sizeof body - 1;
  const char* found = nullptr;
  EXPECT_EQ(FindInStrings("--b", body, end, &found), 1);
  EXPECT_EQ(found, body + 12);
  EXPECT_EQ(FindInStrings("thi", body, end, &found), 1);
  EXPECT_EQ(found, body + 16);
  // The last piece is cut at end even without a zero there.
  EXPECT_EQ(FindInStrings("third", body, end - 1, &found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(FindInStrings(nullptr, body, end, &found), 0);
}

TEST(TextLines, NextLineStepsOverEveryLineEndButNotFolds) {
  const char* next = nullptr;
  const char* crlf = "A: 1\r\nB: 2";
  EXPECT_EQ(NextLine(crlf, &next), 1);
  EXPECT_EQ(next, crlf + 6);
  const char* lf = "A: 1\nB";
  EXPECT_EQ(NextLine(lf, &next), 1);
  EXPECT_EQ(next, lf + 5);
  const char* cr = "A: 1\rB";
  EXPECT_EQ(NextLine(cr, &next), 1);
  EXPECT_EQ(next, cr + 5);
  EXPECT_EQ(NextLine("A: 1\r\n\tmore", &next), 0);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(NextLine("last line", &next), 0);
  EXPECT_EQ(next, nullptr);
}

TEST(TextEscapes, PercentEncodeAndDecode) {
  EXPECT_EQ(PercentEncode("a b/c", "-_.!~*'()&=+$,"), "a%20b%2Fc");
  EXPECT_EQ(PercentEncode("\xE4", ""), "%E4");

  const struct {
    const char* in;
    std::string out;
  } decodes[] = {
      {"%41%4", std::string("A\x04")},
      {"%zz", "%zz"},
      {"%", "%"},
      {"a%4x", std::string("a\x04x")},
      {"%e4%E4", "\xE4\xE4"},
      {"plain", "plain"},
  };
  for (const auto& d : decodes) {
    tsip_string s(d.in);
    PercentDecode(s);
    EXPECT_EQ(s.str(), d.out) << d.in;
  }
}

TEST(TextEscapes, QuoteAndUnquote) {
  EXPECT_EQ(Quote("abc"), "\"abc\"");
  EXPECT_EQ(Unquote("\"abc\""), "abc");
  EXPECT_EQ(Unquote("\"\""), "");
  EXPECT_EQ(Unquote("\""), "\"");
  EXPECT_EQ(Unquote("abc\""), "abc\"");
  EXPECT_EQ(Unquote(""), "");
}

TEST(TextEscapes, ControlCharactersBecomeVisibleEscapesAndNothingElseChanges) {
  struct Case {
    std::string in;
    bool utf8;
    std::string out;
    bool control;
  };
  const Case cases[] = {
      {"alice", false, "alice", false},
      {"eve\nClient mallory connected to server", false, "eve\\nClient mallory connected to server", true},
      {"a\r\nb\tc", false, "a\\r\\nb\\tc", true},
      {std::string("nul\0x", 5), false, "nul\\x00x", true},
      {"esc\x1b[2J del\x7f", false, "esc\\x1B[2J del\\x7F", true},
      // Already escaped text stays as it is: a backslash is no control.
      {"eve\\nx C:\\jobs", false, "eve\\nx C:\\jobs", false},
      // UTF-8: letters stay, the C1 controls (CSI U+009B) become escapes; a
      // code page's own bytes are left alone when the text is not UTF-8.
      {"J\xc3\xbcrgen \xc2\x9b" "2J", true, "J\xc3\xbcrgen \\u009B2J", false},
      {"J\xc3\xbcrgen \xc2\x9b" "2J", false, "J\xc3\xbcrgen \xc2\x9b" "2J", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.in, c.utf8), c.out) << c.in;
    EXPECT_EQ(HasControlCharacter(c.in), c.control) << c.in;
    EXPECT_EQ(EscapeControls(EscapeControls(c.in, c.utf8), c.utf8), c.out) << "escaping twice: " << c.in;
  }
}

// A name a log line shows is escaped first, then cut to a short length
// without splitting an escape or a UTF-8 letter.
TEST(TextEscapes, ALoggedNameIsEscapedThenCutWhole) {
  const std::string limit(kLoggedNameBytes, 'a');
  std::string greek, chinese;
  for (int i = 0; i < 16; ++i) greek += "\xCE\xB1\xCE\xB2";    // αβ
  for (int i = 0; i < 11; ++i) chinese += "\xE6\xB5\x8B\xE9\x87\x8F";  // 测量
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"alice", "alice"},
      {"eve\n", "eve\\n"},
      {limit, limit},
      {limit + "b", limit + "..."},
      {std::string(1180, '\x01'), [] {
         std::string escapes;
         for (size_t i = 0; i + 4 <= kLoggedNameBytes; i += 4) escapes += "\\x01";
         return escapes + "...";
       }()},
      // "\x01" would straddle the limit: it goes whole.
      {std::string(kLoggedNameBytes - 2, 'a') + "\x01", std::string(kLoggedNameBytes - 2, 'a') + "..."},
      // A two-byte letter would straddle it too.
      {std::string(kLoggedNameBytes - 1, 'a') + "\xc3\xbc", std::string(kLoggedNameBytes - 1, 'a') + "..."},
      // Greek letters of two bytes and Chinese ones of three, cut whole.
      {"a" + greek + greek, "a" + greek.substr(0, 62) + "..."},
      {"xy" + chinese + chinese, "xy" + chinese.substr(0, 60) + "..."},
      // Bytes that are no letters are cut one by one, never all dropped
      // while looking for the start of a letter.
      {std::string(200, '\x80'), std::string(kLoggedNameBytes, '\x80') + "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoggedName(c.in), c.out) << c.in.substr(0, 80);
    EXPECT_LE(LoggedName(c.in).size(), kLoggedNameBytes + 3);
  }
}

TEST(TextPaths, FileNameOfPathCutsAtEitherSeparator) {
  EXPECT_STREQ(FileNameOfPath("report.pdf"), "report.pdf");
  EXPECT_STREQ(FileNameOfPath("C:\\jobs\\site.kvp"), "site.kvp");
  EXPECT_STREQ(FileNameOfPath("C:\\jobs\\"), "");
  // A local path of this platform must not reach the peer whole.
  EXPECT_STREQ(FileNameOfPath("/home/op/jobs/site.kvp"), "site.kvp");
  EXPECT_STREQ(FileNameOfPath("C:\\a/b\\c.txt"), "c.txt");
  EXPECT_STREQ(FileNameOfPath("dir/sub\\x"), "x");
}

// The figures of a log line ("a 2,298-byte message"), at the edges of a
// group of three.
TEST(TextPaths, GroupedCountsPutACommaBetweenThousands) {
  const std::pair<uint64_t, const char*> cases[] = {{0, "0"},         {999, "999"},         {1000, "1,000"},
                                                    {1200, "1,200"},  {99999, "99,999"},    {100000, "100,000"},
                                                    {2298, "2,298"},  {1234567, "1,234,567"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(GroupedCount(value), text) << value;
}

}  // namespace
}  // namespace TSIP
