/*
 * Checks what the reader copies from an exchange document into a tree of elements and how it
 * reports a document it turns down. S_OK comes with a filled tree, kExchangeXMLNoRoot with a
 * foreign root, S_FALSE with a file that is broken or refused, and a failure code with a file that
 * is not there. After a refusal the caller's root must still be empty. Tests that look at messages
 * install a scoped log before they read, because lines are delivered while the reader runs.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "exchangexml/exchange_xml_document.h"
#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "platform/testing/temp_folder.h"
#include "framework/xml/xml_helpers.h"

namespace {

// The folder comes from a macro that has to be defined when this is compiled. Nothing checks that
// the file exists, which the test for missing files relies on.
std::string Fixture(const char* name) { return std::string(KV_EXCHANGEXML_TEST_DATA) + "/" + name; }

TEST(ExchangeXMLReader, CopiesOnlyTheVocabularyInItsPlacesKeepingDocumentOrder) {
  TExchangeXMLElement root(kXmlRData);
  ASSERT_EQ(ExchangeXMLFileReader(Fixture("lower_case_root_utf8.xml"), root), S_OK);
  // The default -1 is no status value, so a missing attribute cannot pass for a real one; the
  // defaults of -1 below serve the same end.
  EXPECT_EQ(root.GetInt(kXaStatus, -1), kXmlStatusEdited);
  EXPECT_EQ(root.GetText(kXaId), "{00000000-0000-0000-0000-000000000007}");

  const auto& top = root.Children();
  ASSERT_EQ(top.size(), 5u);  // Point, Layer, Code, TS, DL; Unknown is skipped with its content
  const TExchangeXMLElement& point = *top[0];
  EXPECT_EQ(point.Kind(), kXmlPoint);
  EXPECT_EQ(point.GetText(kXaName), "first");  // the first of "NAME" and "Name" wins
  EXPECT_EQ(point.GetInt(kXaPointType, 0), 8);
  EXPECT_EQ(point.GetAttributeCount(), 3u);  // "colour" is not a name of the vocabulary
  ASSERT_EQ(point.Children().size(), 2u);    // the nested Point is misplaced
  const TExchangeXMLElement& code = *point.Children()[0];
  // The kind depends on the parent as well as the tag: a Code inside a Point is a point code,
  // while one directly under the root further down is a code definition. Attribute and Image
  // elements are told apart in the same way, and the kind decides which attributes are accepted.
  EXPECT_EQ(code.Kind(), kXmlPointCode);
  ASSERT_EQ(code.Children().size(), 1u);
  EXPECT_EQ(code.Children()[0]->Kind(), kXmlPointCodeAttribute);
  EXPECT_EQ(code.Children()[0]->GetInt(kXaAttributeType, -1), 2);
  EXPECT_DOUBLE_EQ(code.Children()[0]->GetDouble(kXaValue, 0), 1.5);
  const TExchangeXMLElement& image = *point.Children()[1];
  EXPECT_EQ(image.Kind(), kXmlPointImage);
  EXPECT_FALSE(image.HasAttribute(kXaImageType));  // "Type" belongs to other images

  EXPECT_EQ(top[1]->Kind(), kXmlLayer);
  EXPECT_TRUE(top[1]->Children().empty());
  EXPECT_EQ(top[2]->Kind(), kXmlCode);
  ASSERT_EQ(top[2]->Children().size(), 1u);
  EXPECT_EQ(top[2]->Children()[0]->Kind(), kXmlCodeAttribute);
  EXPECT_TRUE(top[2]->Children()[0]->GetBool(kXaRequired));
  EXPECT_EQ(top[3]->Kind(), kXmlTS);
  EXPECT_EQ(top[3]->GetInt(kXaTSType, 0), 1);
  ASSERT_EQ(top[3]->Children().size(), 1u);
  EXPECT_EQ(top[3]->Children()[0]->Kind(), kXmlTSImage);
  EXPECT_EQ(top[3]->Children()[0]->GetInt(kXaImageType, -1), 0);

  // A written line break survives as a reference; a literal one is
  // normalised to a blank by the parser.
  EXPECT_EQ(top[4]->GetText(kXaComment), "line\nbreak");
  EXPECT_EQ(top[4]->GetText(kXaName), "line break");
}

TEST(ExchangeXMLReader, RefusesDocumentsWithoutAnExchangeRoot) {
  for (const char* name : {"upper_case_root.xml", "other_root.xml"}) {
    TExchangeXMLElement root(kXmlRData);
    EXPECT_EQ(ExchangeXMLFileReader(Fixture(name), root), kExchangeXMLNoRoot) << name;
    // The root is judged before its attributes are copied into the caller's element, or they are
    // taken back.
    EXPECT_EQ(root.GetAttributeCount(), 0u);
  }
  // An RData of some namespace is another vocabulary's element.
  const TempFolder folder;
  TExchangeXMLElement root(kXmlRData);
  // The default namespace applies to the unprefixed RData itself, so the matching local name is
  // not enough.
  EXPECT_EQ(ExchangeXMLFileReader(folder.Write("ns.xml", "<RData xmlns='urn:other' status='Updated'/>"), root),
            kExchangeXMLNoRoot);
}

TEST(ExchangeXMLReader, RefusesBrokenAndMissingFilesLeavingTheRootEmpty) {
  for (const char* name : {"truncated_utf16.xml", "no_such_file.xml"}) {
    TExchangeXMLElement root(kXmlRData);
    const HRESULT hr = ExchangeXMLFileReader(Fixture(name), root);
    EXPECT_NE(hr, S_OK) << name;
    EXPECT_EQ(root.GetAttributeCount(), 0u) << name;
    EXPECT_TRUE(root.Children().empty()) << name;
  }
  // The loop accepts anything but S_OK; these two calls tell the cases apart. S_FALSE counts as
  // success for the FAILED macro, so callers have to compare with S_OK to notice a broken file.
  TExchangeXMLElement root(kXmlRData);
  EXPECT_EQ(ExchangeXMLFileReader(Fixture("truncated_utf16.xml"), root), S_FALSE);
  EXPECT_TRUE(FAILED(ExchangeXMLFileReader(Fixture("no_such_file.xml"), root)));
}

TEST(ExchangeXMLReader, RefusesHostileDocumentsQuickly) {
  for (const char* name : {"external_entity.xml", "entity_bomb.xml", "external_dtd.xml"}) {
    // A steady clock, so that a change of the system time cannot upset the limit below.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    // The callback writes to `lines` by reference, so `lines` is declared first and outlives the
    // log. It copies the text, since a string_view does not own it.
    const ScopedExchangeXMLLog log([&lines](std::string_view line) { lines.emplace_back(line); });
    TExchangeXMLElement root(kXmlRData);
    EXPECT_EQ(ExchangeXMLFileReader(Fixture(name), root), S_FALSE) << name;
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_NE(lines[0].find("refused as unsafe"), std::string::npos) << lines[0];
    EXPECT_EQ(root.GetAttributeCount(), 0u) << name;
    // Nested entities can grow exponentially when expanded; the limit catches a reader that
    // expands them before refusing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << name;
  }
}

TEST(ExchangeXMLReader, RefusesAnAttributeBeyondTheParsersLimitSayingSo) {
  const TempFolder folder;
  const std::string path =
      folder.Write("huge.xml", "<?xml version='1.0'?>\n<RData Name='" + std::string(12'000'000, 'x') + "'/>");
  std::vector<std::string> lines;
  const ScopedExchangeXMLLog log([&lines](std::string_view line) { lines.emplace_back(line); });
  TExchangeXMLElement root(kXmlRData);
  EXPECT_EQ(ExchangeXMLFileReader(path, root), S_FALSE);
  EXPECT_EQ(root.GetAttributeCount(), 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Exchange XML: " + path +
                          " is refused as too large: line 2, column 13: an attribute value is longer than the "
                          "parser's limit of 10000000 characters");
}

TEST(ExchangeXMLReader, NamesTheParsersFirstErrorWithItsPlace) {
  const TempFolder folder;
  const std::string path = folder.Write("broken.xml", "<RData status='Updated'>\n  <Point id='1'>\n</RData>");
  std::vector<std::string> lines;
  const ScopedExchangeXMLLog log([&lines](std::string_view line) { lines.emplace_back(line); });
  TExchangeXMLElement root(kXmlRData);
  EXPECT_EQ(ExchangeXMLFileReader(path, root), S_FALSE);
  // Point's start tag was read before the error, yet nothing of it may remain in the tree.
  EXPECT_TRUE(root.Children().empty());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Exchange XML: " + path +
                          " is not well-formed: line 3, column 9: Opening and ending tag mismatch: Point line 2 and "
                          "RData");
}

TEST(ExchangeXMLReader, ReadsAsTheDomCopyOfTheSameFileDoes) {
  // The file is read as it is parsed; a DOM document of it, copied by the
  // DOM reader, gives the same elements.
  const std::string fixture = Fixture("lower_case_root_utf8.xml");
  TExchangeXMLElement streamed(kXmlRData);
  ASSERT_EQ(ExchangeXMLFileReader(fixture, streamed), S_OK);
  const XmlDocPtr document;
  ASSERT_EQ(document.XmlDocLoadXml(fixture.c_str(), false), S_OK);
  ComPtr<IXMLDOMElement> element;
  ASSERT_EQ(document->get_documentElement(&element), S_OK);
  TExchangeXMLElement copied(kXmlRData);
  ASSERT_EQ(ReadExchangeXMLElement(element.As<IXMLDOMNode>().Get(), copied), S_OK);
  // Compares the two ways of reading through their serialised text, so a rule changed in one
  // reader has to be changed in the other.
  EXPECT_EQ(streamed.ToXml(), copied.ToXml());
  // Guards against both trees being equal merely because both are empty.
  EXPECT_EQ(streamed.Children().size(), 5u);
}

}  // namespace
