// Texts put into a document always make a well-formed file: characters XML
// 1.0 cannot hold are dropped, and a CDATA section holding "]]>" reads back
// as it was written. xmllint judges the saved files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/xml/tests/xml_test_support.h"

namespace {

using namespace kv::xml::testing;
namespace fs = std::filesystem;

// xmllint's output and exit status for the arguments (quoted by the caller).
std::string Xmllint(const std::string& arguments, int* status) {
#ifndef KV_XMLLINT_PATH
  ADD_FAILURE() << "xmllint was not found when the build was configured (Debian: libxml2-utils)";
  *status = -1;
  return {};
#else
  std::string output;
  FILE* pipe = popen((std::string(KV_XMLLINT_PATH) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return {};
  }
  std::array<char, 256> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  *status = pclose(pipe);
  return output;
#endif
}

class XmlTextContent : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvxml-text-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "doc.kml").string();
    doc_ = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc_->loadXML(u"<kml xmlns=\"http://earth.google.com/kml/2.1\"><Document/></kml>", &ok), S_OK);
    ASSERT_EQ(doc_->selectSingleNode(u"*/*", &document_), S_OK);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ComPtr<IXMLDOMNode> Element(const char16_t* name) {
    VARIANT kind{};
    kind.vt = VT_I4;
    kind.lVal = NODE_ELEMENT;
    ComPtr<IXMLDOMNode> element;
    EXPECT_EQ(doc_->createNode(kind, name, u"", &element), S_OK);
    EXPECT_EQ(document_->appendChild(element, nullptr), S_OK);
    return element;
  }
  void AddCData(const char16_t* name, const char16_t* text) {
    ComPtr<IXMLDOMCDATASection> section;
    ASSERT_EQ(doc_->createCDATASection(text, &section), S_OK);
    ASSERT_EQ(Element(name)->appendChild(section, nullptr), S_OK);
  }
  // Saved, judged well-formed by xmllint, and loaded again.
  ComPtr<IXMLDOMDocument> SavedAndReloaded() {
    EXPECT_EQ(doc_->save(TextVariant(path_).value), S_OK);
    int status = 0;
    const std::string complaint = Xmllint("--noout '" + path_ + "'", &status);
    EXPECT_EQ(status, 0) << complaint;
    ComPtr<IXMLDOMDocument> again = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(again->load(TextVariant(path_).value, &ok), S_OK);
    return again;
  }
  std::string TextOf(IXMLDOMDocument* doc, const char16_t* query) {
    ComPtr<IXMLDOMNode> node;
    EXPECT_EQ(doc->selectSingleNode(query, &node), S_OK) << Utf16ToUtf8(query);
    BSTR text = nullptr;
    if (node) node->get_text(&text);
    return TakeText(text);
  }
  std::string FileText() {
    std::ifstream in(path_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  std::string path_;
  ComPtr<IXMLDOMDocument> doc_;
  ComPtr<IXMLDOMNode> document_;
};

TEST_F(XmlTextContent, CDataHoldingItsOwnEndReadsBackUnchanged) {
  AddCData(u"description", u"a ]]> b ]]]]> c <&> d");
  ComPtr<IXMLDOMDocument> again = SavedAndReloaded();
  EXPECT_EQ(TextOf(again.Get(), u"*/*/*"), "a ]]> b ]]]]> c <&> d");
}

// U+0001, U+001F, U+FFFE and unpaired surrogates are no XML characters; tab,
// line ends and characters outside the basic plane are kept.
TEST_F(XmlTextContent, CharactersXmlCannotHoldAreDroppedEverywhere) {
  const char16_t hostile[] = {u'a', 0x0001, u'b', 0x001F, u'\t', 0xD800, u'c', 0xDC00, 0xFFFE,
                              0xD83D, 0xDE00, u'\r', u'\n', u'd', 0xD800, 0};
  const std::string kept = "ab\tc\xF0\x9F\x98\x80\r\nd";
  AddCData(u"description", hostile);
  ASSERT_EQ(Element(u"name")->put_text(hostile), S_OK);
  ComPtr<IXMLDOMText> text;
  ASSERT_EQ(doc_->createTextNode(hostile, &text), S_OK);
  ASSERT_EQ(Element(u"Snippet")->appendChild(text, nullptr), S_OK);
  ComPtr<IXMLDOMElement> style = Element(u"Style").As<IXMLDOMElement>();
  VARIANT raw{};  // straight from the UTF-16, unpaired surrogates and all
  raw.vt = VT_BSTR;
  raw.bstrVal = SysAllocStringLen(hostile, static_cast<uint32_t>(std::size(hostile) - 1));
  ASSERT_EQ(style->setAttribute(u"id", raw), S_OK);
  VariantClear(&raw);

  ComPtr<IXMLDOMDocument> again = SavedAndReloaded();
  // Every XML reader turns a CR LF into LF; only escaped text keeps the CR.
  EXPECT_EQ(TextOf(again.Get(), u"*/*/*[1]"), "ab\tc\xF0\x9F\x98\x80\nd") << "a CDATA section";
  EXPECT_EQ(TextOf(again.Get(), u"*/*/*[2]"), kept) << "an element's text";
  EXPECT_EQ(TextOf(again.Get(), u"*/*/*[3]"), kept) << "a text node";
  ComPtr<IXMLDOMNode> styled;
  ASSERT_EQ(again->selectSingleNode(u"*/*/*[4]", &styled), S_OK);
  VARIANT id{};
  ASSERT_EQ(styled.As<IXMLDOMElement>()->getAttribute(u"id", &id), S_OK);
  EXPECT_EQ(TakeText(id.bstrVal), kept) << "an attribute";
}

// Elements made without a namespace belong, once read, to the root's
// default namespace: no xmlns="" is written.
TEST_F(XmlTextContent, ElementsWithoutANamespaceJoinTheRootsDefaultOne) {
  Element(u"name")->put_text(u"Points");
  SavedAndReloaded();
  EXPECT_EQ(FileText().find("xmlns=\"\""), std::string::npos) << FileText();
  int status = 0;
  const std::string count = Xmllint(
      "--xpath \"count(//*[local-name()='name' and namespace-uri()='http://earth.google.com/kml/2.1'])\" '" + path_ +
          "'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, "1\n");
}

TEST_F(XmlTextContent, CDataSectionsAreTextNodes) {
  ComPtr<IXMLDOMCDATASection> section;
  ASSERT_EQ(doc_->createCDATASection(u"x", &section), S_OK);
  DOMNodeType type = NODE_INVALID;
  section->get_nodeType(&type);
  EXPECT_EQ(type, NODE_CDATA_SECTION);
  EXPECT_TRUE(section.As<IXMLDOMText>());
  EXPECT_EQ(XmlOf(section), "<![CDATA[x]]>");
  EXPECT_EQ(doc_->createCDATASection(u"x", nullptr), E_POINTER);
}

}  // namespace
