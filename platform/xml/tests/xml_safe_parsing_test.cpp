/*
 * Checks what the XML parsing layer accepts and how it explains a refusal, for whole documents and
 * for streaming. LoadFromFile goes through a document's load and sees only the result code,
 * ProblemOf calls ParseSafely and returns the kind, reason, line and column, and StreamSafely
 * hands elements to a sink as they are read. The inputs are external and nested entities, broken
 * or undeclared encodings, and oversized or deeply nested text. Other tests watch standard error
 * during parsing and the thread's work meter while a long text is streamed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <tuple>

#include "platform/com/work_meter.h"
#include "platform/xml/tests/xml_test_support.h"
#include "platform/xml/xml_safe_parse.h"

namespace {

using namespace kv::xml;
using namespace kv::xml::testing;

// Loads `text` from a file (the way modules load) and says what load
// answered; the document must be empty after a refusal.
HRESULT LoadFromFile(const std::string& text) {
  // E_UNEXPECTED is this helper's own answer for a temporary file that could not be made or a
  // refusal that left something behind. The tests expect S_OK or S_FALSE, so either case makes
  // them fail.
  char path[] = "/tmp/kvxml-hostile-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return E_UNEXPECTED;
  close(fd);
  // The temporary stream closes at the end of the statement, so the text is on disk before load
  // opens the file.
  std::ofstream(path) << text;
  ComPtr<IXMLDOMDocument> doc = NewDocument();
  // Starts as true so that a refused load has to clear it.
  VARIANT_BOOL ok = VARIANT_TRUE;
  const HRESULT hr = doc->load(TextVariant(path).value, &ok);
  std::remove(path);
  ComPtr<IXMLDOMElement> root;
  // Anything but S_OK must come with a false flag and a document without a root.
  if (hr != S_OK && (ok != VARIANT_FALSE || doc->get_documentElement(&root) != S_FALSE)) return E_UNEXPECTED;
  return hr;
}

TEST(XmlSafeParsing, RefusesExternalEntitiesWithoutReadingThem) {
  char secret[] = "/tmp/kvxml-secret-XXXXXX";
  const int fd = mkstemp(secret);
  ASSERT_GE(fd, 0);
  close(fd);
  // The file exists and can be read, so a refusal cannot be put down to a missing target.
  std::ofstream(secret) << "top secret";
  const std::string hostile = std::string("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://") +
                              secret + "\">]><r>&x;</r>";
  EXPECT_EQ(LoadFromFile(hostile), S_FALSE);
  // A parameter entity is used inside the DTD itself, so it would be fetched even though the body
  // refers to no entity at all.
  EXPECT_EQ(LoadFromFile("<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><r/>"), S_FALSE);
  std::remove(secret);
}

TEST(XmlSafeParsing, RefusesAnEntityBombFast) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Every level refers ten times to the level below, and level 1 to the plain "lol". Nine levels
    // make 10^9 copies of three characters, about 3 GB, out of a text of less than one kilobyte.
    for (int j = 0; j < 10; ++j) bomb += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
    bomb += "\">";
  }
  bomb += "]><lolz>&lol9;</lolz>";
  // The steady clock is not moved by changes of the system time. The bound of five seconds is
  // wide, so a slow machine does not fail the test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LoadFromFile(bomb), S_FALSE);
  // Expanding it would take gigabytes; refusing it is immediate.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(XmlSafeParsing, AcceptsPlainDocumentsAndPredefinedEntities) {
  EXPECT_EQ(LoadFromFile("<r a='&lt;&amp;&#65;'>&gt;</r>"), S_OK);
  // A bare document type is accepted by load, whereas StreamSafely refuses every document type.
  EXPECT_EQ(LoadFromFile("<!DOCTYPE r><r/>"), S_OK);
  EXPECT_EQ(LoadFromFile("<r>&undeclared;</r>"), S_FALSE);
  // The external DTD is not read, so an entity it might declare stays unresolved and the text is
  // refused.
  EXPECT_EQ(LoadFromFile("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r>&fromdtd;</r>"), S_FALSE);
  EXPECT_EQ(LoadFromFile(""), S_FALSE);
  EXPECT_EQ(LoadFromFile("<a></b>"), S_FALSE);
}

// The problem ParseSafely reports for `text`, with the tree it refused
// checked to be null.
ParseProblem ProblemOf(const std::string& text) {
  ParseProblem problem;
  xmlDocPtr doc = ParseSafely(text.data(), text.size(), "text.xml", false, &problem);
  // EXPECT lets the function go on, so a tree that was returned against expectation is still
  // freed.
  EXPECT_EQ(doc, nullptr);
  if (doc != nullptr) xmlFreeDoc(doc);
  return problem;
}

// Works for ASCII only: each character becomes itself followed by a zero high byte, after the mark
// FF FE.
std::string Utf16Le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += {c, '\0'};
  return bytes;
}

std::string Repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A declaration, a value holding a high surrogate that no low one
// follows, and the rest.
std::string BrokenUtf16() {
  // The four bytes are D800 and then "A" in low-byte-first order; their length is given because
  // the string holds zero bytes. The second Utf16Le call adds its own mark, which substr(2)
  // removes so that none lands in the middle of the text.
  return Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r a='") + std::string("\x00\xD8\x41\x00", 4) +
         Utf16Le("'/>").substr(2);
}

TEST(XmlSafeParsing, SaysWhyATextIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    ParseProblem::Kind kind;
    const char* reason;
    int line;
    // Zero means that the column is not compared; the loop below skips it.
    int column;
  } const cases[] = {
      {"mismatched tags", "<a>\n  <b></c></a>", ParseProblem::Kind::kNotWellFormed,
       "Opening and ending tag mismatch: b line 2 and c", 2, 10},
      {"empty", "", ParseProblem::Kind::kNotWellFormed, "Document is empty", 1, 1},
      {"undeclared entity", "<r>\n&nbsp;</r>", ParseProblem::Kind::kNotWellFormed, "Entity 'nbsp' not defined", 2, 7},
      {"bad UTF-8", "<?xml version='1.0' encoding='UTF-8'?><a n='\xC3\x28'/>", ParseProblem::Kind::kNotWellFormed,
       "Input is not proper UTF-8, indicate encoding ! Bytes: 0xC3 0x28 0x27 0x2F", 1, 45},
      {"bad UTF-16", BrokenUtf16(), ParseProblem::Kind::kNotWellFormed,
       "the text is not valid in its encoding (input conversion failed due to input error, bytes 0x00 0xD8 0x41 "
       "0x00)",
       1, 46},
      {"entity declaration", "<!DOCTYPE r [\n<!ENTITY x 'y'>]><r/>", ParseProblem::Kind::kUnsafe,
       "it declares the entity \"x\", and entity declarations are refused", 2, 15},
      {"entity of an unread DTD", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r>&fromdtd;</r>",
       ParseProblem::Kind::kUnsafe, "the entity reference \"&fromdtd;\" cannot be resolved", 1, 0},
      {"huge attribute", "<r a='" + std::string(10'000'001, 'x') + "'/>", ParseProblem::Kind::kTooLarge,
       "an attribute value is longer than the parser's limit of 10000000 characters", 1, 6},
      {"deep nesting", Repeated("<a>", 300), ParseProblem::Kind::kTooLarge, "the elements are nested deeper than the parser's limit of 256 levels", 1, 0},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure inside the loop, since all cases share the same check
    // lines.
    SCOPED_TRACE(c.name);
    const ParseProblem problem = ProblemOf(c.text);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.reason, c.reason);
    EXPECT_EQ(problem.line, c.line);
    if (c.column != 0) {
      EXPECT_EQ(problem.column, c.column);
    }
  }
  // Describe puts the position in front of the reason, while Verdict gives a short judgement by
  // kind.
  EXPECT_EQ(ProblemOf("<a>\n  <b></c></a>").Describe(),
            "line 2, column 10: Opening and ending tag mismatch: b line 2 and c");
  EXPECT_EQ(ProblemOf("<!DOCTYPE r [<!ENTITY x 'y'>]><r/>").Verdict(), "refused as unsafe");
}

// A text that declares no encoding is UTF-8, or UTF-16 by its first
// bytes; one in a code page is refused before it is parsed, at its first
// byte that is no UTF-8, with the code page it reads best in. One that
// declares its code page is read in it.
TEST(XmlSafeParsing, RefusesATextInACodePageThatDeclaresNoEncodingNamingItsCodePage) {
  // "<r n='Точка'/>" and "<r n='Τοίχος'/>" in Windows-1251 and -1253.
  const std::string cyrillic = "<r>\n<p n='\xD2\xEE\xF7\xEA\xE0'/></r>";
  const std::string greek = "<r n='\xD4\xEF\xDF\xF7\xEF\xF2'/>";
  // The hints are pieces of the reason, not the whole of it. In the Greek case the declaration has
  // 21 characters and "<r n='" six, so the first bad byte is at column 28. That declaration names
  // no encoding and so does not help.
  for (const auto& [text, hint, line, column] :
       {std::tuple{cyrillic, "the byte D2 is no part of UTF-8 text, which a file that declares no encoding is read "
                             "as (its bytes read best as Cyrillic, WINDOWS-1251: 'iconv -f WINDOWS-1251 -t UTF-8' "
                             "converts it",
                   2, 7},
        std::tuple{"<?xml version='1.0'?>" + greek, "(its bytes read best as Greek, WINDOWS-1253: ", 1, 28}}) {
    SCOPED_TRACE(text);
    const ParseProblem problem = ProblemOf(text);
    EXPECT_EQ(problem.kind, ParseProblem::Kind::kNotWellFormed);
    EXPECT_NE(problem.reason.find(hint), std::string::npos) << problem.reason;
    EXPECT_EQ(problem.line, line);
    EXPECT_EQ(problem.column, column);
  }
  // The same bytes parse once the declaration names their code page. The third text has no
  // declaration, but it starts with the UTF-8 mark and its content is valid UTF-8.
  for (const std::string& declared :
       {"<?xml version='1.0' encoding='windows-1251'?>" + cyrillic,
        "<?xml version=\"1.0\" encoding=\"WINDOWS-1253\"?>" + greek, std::string("\xEF\xBB\xBF<r n='\xC3\xA4'/>")}) {
    ParseProblem problem;
    xmlDocPtr doc = ParseSafely(declared.data(), declared.size(), "text.xml", false, &problem);
    EXPECT_NE(doc, nullptr) << declared << ": " << problem.Describe();
    if (doc != nullptr) xmlFreeDoc(doc);
  }
  // Takes the calls and drops them, as only the refusal matters here.
  struct NoSink final : ElementSink {
    void StartElement(std::string_view, std::string_view, std::span<const XmlAttributeView>) override {}
    void EndElement() override {}
  } sink;
  ParseProblem streamed;
  // Streaming makes the same check and gives the same advice as ParseSafely.
  EXPECT_FALSE(StreamSafely(cyrillic.data(), cyrillic.size(), nullptr, sink, &streamed));
  EXPECT_NE(streamed.reason.find("WINDOWS-1251: 'iconv -f WINDOWS-1251 -t UTF-8'"), std::string::npos)
      << streamed.reason;
}

TEST(XmlSafeParsing, KeepsTheParsersMessagesOffTheErrorStream) {
  // libxml2 prints encoding errors on standard error unless told where
  // they go; they belong in the reason.
  std::fflush(stderr);
  char path[] = "/tmp/kvxml-stderr-XXXXXX";
  const int captured = mkstemp(path);
  ASSERT_GE(captured, 0);
  // Keeps the real standard error so that it can be put back. The swap is done on the descriptor,
  // which also catches output that does not go through this test's own streams.
  const int saved = dup(2);
  dup2(captured, 2);
  const ParseProblem problem = ProblemOf(BrokenUtf16());
  const std::string broken = BrokenUtf16();
  struct NoSink final : ElementSink {
    void StartElement(std::string_view, std::string_view, std::span<const XmlAttributeView>) override {}
    void EndElement() override {}
  } sink;
  // Both ways of parsing run while standard error is captured. The null last argument shows that a
  // caller may do without the problem's details.
  const bool streamed = StreamSafely(broken.data(), broken.size(), nullptr, sink, nullptr);
  // Flushing before the descriptor is put back sends buffered words to the captured file; later
  // they would go to the real standard error and be missed.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // The offset of the file's end is its size, so zero means nothing was written.
  const off_t written = lseek(captured, 0, SEEK_END);
  close(captured);
  std::remove(path);
  EXPECT_FALSE(streamed);
  EXPECT_NE(problem.reason.find("not valid in its encoding"), std::string::npos);
  EXPECT_EQ(written, 0) << "libxml2 wrote on standard error";
}

// What a stream reader was handed, one line per call.
struct RecordingSink final : ElementSink {
  void StartElement(std::string_view name, std::string_view namespace_uri,
                    std::span<const XmlAttributeView> attributes) override {
    // Writes a start as "<name", then the namespace in braces if there is one, then each attribute
    // as name=[value]. The brackets make blanks at the ends of a value visible.
    std::string line = "<" + std::string(name);
    if (!namespace_uri.empty()) line += " {" + std::string(namespace_uri) + "}";
    for (const XmlAttributeView& a : attributes) line += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
    calls.push_back(line);
  }
  void EndElement() override { calls.emplace_back("/"); }
  std::vector<std::string> calls;
};

TEST(XmlSafeParsing, StreamsElementsWithTheirAttributesAsTheParserDeliversThem) {
  const std::string text =
      "<?xml version='1.0'?><!-- c --><r xmlns:p='urn:p' a='x&amp;y&#38;z&lt;&#65;' p:b='1'\n c='one\ntwo'>"
      "text<c/><?pi x?><p:d/><![CDATA[<e/>]]><f xmlns='urn:f'/></r>";
  RecordingSink sink;
  ParseProblem problem;
  ASSERT_TRUE(StreamSafely(text.data(), text.size(), nullptr, sink, &problem)) << problem.Describe();
  // References in attribute values arrive resolved, and the line break inside c becomes a space.
  // The xmlns declarations are not handed over as attributes; they show only as the namespace of
  // p:d and f. Comments, text, instructions and CDATA cause no call, so "<e/>" inside the CDATA is
  // no element. The last "/" closes r.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"<r a=[x&y&z<A] p:b=[1] c=[one two]", "<c", "/", "<p:d {urn:p}", "/",
                                                 "<f {urn:f}", "/", "/"}));
  EXPECT_EQ(problem.kind, ParseProblem::Kind::kNone);
}

TEST(XmlSafeParsing, StreamingRefusesDocumentTypesAndStopsAtTheFirstError) {
  // One sink and one problem serve all three texts. The broken text comes last because elements
  // ahead of its error may already reach the sink, which would spoil the checks for an empty list.
  RecordingSink sink;
  ParseProblem problem;
  const std::string doctype = "<!DOCTYPE r><r><c/></r>";
  EXPECT_FALSE(StreamSafely(doctype.data(), doctype.size(), nullptr, sink, &problem));
  EXPECT_EQ(problem.kind, ParseProblem::Kind::kUnsafe);
  EXPECT_EQ(problem.reason, "it has a document type declaration, and no document type is read");
  EXPECT_TRUE(sink.calls.empty());

  const std::string entity = "<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r a='&x;'/>";
  // The entity is named as the reason, not the document type around it, so the more specific
  // finding wins.
  EXPECT_FALSE(StreamSafely(entity.data(), entity.size(), nullptr, sink, &problem));
  EXPECT_EQ(problem.reason, "it declares the entity \"x\", and entity declarations are refused");
  EXPECT_TRUE(sink.calls.empty());

  const std::string broken = "<r>\n<c></r>";
  EXPECT_FALSE(StreamSafely(broken.data(), broken.size(), nullptr, sink, &problem));
  EXPECT_EQ(problem.Describe(), "line 2, column 8: Opening and ending tag mismatch: c line 2 and r");
}

// Notes what a metered worker's host would see as each element arrives.
struct MeterWatchingSink final : ElementSink {
  // Keeps a reference, so the meter has to outlive the sink.
  explicit MeterWatchingSink(const kv::WorkMeter& meter) : meter_(meter) {}
  void StartElement(std::string_view, std::string_view, std::span<const XmlAttributeView>) override {
    const int32_t now = meter_.Percent();
    // Notes a percentage only when it differs from the last one, so the list holds the steps of
    // the meter and not one entry per element.
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }
  void EndElement() override {}
  std::vector<int32_t> seen;

 private:
  const kv::WorkMeter& meter_;
};

TEST(XmlSafeParsing, StreamingTellsTheThreadsMeterHowFarItHasRead) {
  std::string utf8 = "<?xml version='1.0'?>\n<r>\n";
  // The rows make about 289 KB of UTF-8 and twice that in UTF-16, enough for the meter to move
  // many times while the text is read.
  for (int i = 0; i < 20000; ++i) utf8 += "<p n='" + std::to_string(i) + "'/>\n";
  utf8 += "</r>\n";
  // The exchange files' encoding: a byte order mark and UTF-16LE, which
  // libxml2 converts before it parses.
  std::string utf16 = "\xFF\xFE";
  // Everything from the first line break on is reused, so only the declaration differs. The text
  // is ASCII, so a zero byte after each character makes it UTF-16LE.
  for (char c : std::string("<?xml version='1.0' encoding='UTF-16'?>") + utf8.substr(utf8.find('\n'))) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  for (const std::string& text : {utf8, utf16}) {
    kv::WorkMeter meter;
    MeterWatchingSink sink(meter);
    {
      // Ties the meter to this thread for the length of the block only. The final Percent is read
      // after that tie has ended.
      const kv::WorkMeter::OnThisThread metered(meter);
      ASSERT_TRUE(StreamSafely(text.data(), text.size(), nullptr, sink, nullptr));
    }
    // Reading moves the meter through its share in steps, the last once
    // the whole text is read; nothing is made, so it stays there.
    EXPECT_GE(sink.seen.size(), 10u) << text.size();
    // The first element arrives before any progress is noted. The last one still sees less than
    // the full reading share, which is reached only after it.
    EXPECT_EQ(sink.seen.front(), 0);
    EXPECT_LT(sink.seen.back(), kv::WorkMeter::kReadingPercent);
    EXPECT_EQ(meter.Percent(), kv::WorkMeter::kReadingPercent);
  }
  // A thread without a meter parses as before.
  RecordingSink plain;
  ASSERT_TRUE(StreamSafely(utf8.data(), utf8.size(), nullptr, plain, nullptr));
  // 20,000 p elements and the root r make 20,001 elements, each with one start and one end call.
  EXPECT_EQ(plain.calls.size(), 2u * 20001u);
}

}  // namespace
