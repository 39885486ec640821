/*
 * Exercises the XML helpers on a fresh document and a temporary directory made for each test.
 * Tests build or load a tree and check the returned pointers and codes directly. Two of them also
 * save the document and query the file with xmllint, so what reached the disk is checked too;
 * without xmllint they skip the rest at the first read-back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "framework/xml/xml_helpers.h"
#include "platform/com/memory.h"

namespace {

// Runs xmllint and answers what it printed; the test is skipped when the
// tool (Debian package libxml2-utils) is not installed.
class XmlHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kvxmlhelpers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // A fatal failure in SetUp keeps the test body from running; with an empty document most calls
    // there would throw.
    ASSERT_TRUE(doc_);
  }
  // Runs even when SetUp failed; dir_ is then empty and rm -f passes over the empty name.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }

  // Saves the document and reads back `xpath` with xmllint.
  std::string SavedAndReadBack(const char* xpath) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return "(no xmllint)";
    const std::string file = Path("out.xml");
    EXPECT_EQ(doc_.XmlDocSave(file.c_str()), S_OK);
    // The query runs only if the file parses. Error text joins the output and so fails the
    // comparison. `xpath` stands in single quotes and must not contain one.
    const std::string command = "xmllint --noout '" + file + "' 2>&1 && xmllint --xpath '" + xpath + "' '" + file + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
      pclose(pipe);
    }
    if (!output.empty() && output.back() == '\n') output.pop_back();  // xmllint ends its answer with one
    return output;
  }

  ComPtr<IXMLDOMElement> Root() {
    ComPtr<IXMLDOMElement> root = doc_.XmlAddChildElement(doc_.Get(), "Report");
    EXPECT_TRUE(root);
    return root;
  }

  std::string dir_;
  XmlDocPtr doc_;
};

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper function the
// test would carry on.
#define SKIP_WITHOUT_XMLLINT(text) \
  if ((text) == "(no xmllint)") GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed"

TEST_F(XmlHelpers, ChildWithEmptyTextIsLeftOut) {
  ComPtr<IXMLDOMElement> root = Root();
  EXPECT_FALSE(doc_.XmlCreateChildWithText(root, "Empty", ""));
  EXPECT_FALSE(doc_.XmlCreateChildWithText(root, "Null", nullptr));
  // Here the text is fine and the empty name is refused, one step later, in XmlAddChildElement.
  EXPECT_FALSE(doc_.XmlCreateChildWithText(root, "", "text"));
  ComPtr<IXMLDOMElement> point = doc_.XmlCreateChildWithText(root, "Point", "P<1> & Grüße");
  ASSERT_TRUE(point);
  const std::string count = SavedAndReadBack("count(/Report/*)");
  SKIP_WITHOUT_XMLLINT(count);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(SavedAndReadBack("string(/Report/Point)"), "P<1> & Grüße");
  EXPECT_EQ(SavedAndReadBack("count(/Report/Point/text())"), "1");
}

TEST_F(XmlHelpers, AttributeWithEmptyValueIsLeftOutAndASecondValueReplacesTheFirst) {
  ComPtr<IXMLDOMElement> root = Root();
  EXPECT_FALSE(doc_.XmlDocSetAttribute(root, "Empty", ""));
  EXPECT_FALSE(doc_.XmlDocSetAttribute(root, "", "x"));
  EXPECT_TRUE(doc_.XmlDocSetAttribute(root, "Name", "first"));
  ComPtr<IXMLDOMAttribute> second = doc_.XmlDocSetAttribute(root, "Name", "it's \"second\"");
  ASSERT_TRUE(second);
  const std::string count = SavedAndReadBack("count(/Report/@*)");
  SKIP_WITHOUT_XMLLINT(count);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(SavedAndReadBack("string(/Report/@Name)"), "it's \"second\"");
}

TEST_F(XmlHelpers, NodeTextIsTheFirstTextChildAfterOtherChildren) {
  ComPtr<IXMLDOMElement> root = Root();
  ComPtr<IXMLDOMElement> inner = doc_.XmlAddChildElement(root, "Inner");
  doc_.XmlAddTextNode(inner, "inside");
  // Added after Inner, so the search has to pass an element without descending into it.
  doc_.XmlAddTextNode(root, "outside");
  EXPECT_EQ(XmlGetNodeText(root), "outside");
  EXPECT_EQ(XmlGetNodeText(inner), "inside");
  EXPECT_EQ(XmlGetNodeText(nullptr), "");
  EXPECT_EQ(XmlGetNodeText(doc_.XmlAddChildElement(root, "Bare")), "");
  EXPECT_FALSE(doc_.XmlAddTextNode(root, ""));
}

TEST_F(XmlHelpers, LoadAnswersAsTheDocumentModelDoes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(Path("good.xml")) << "<RData>\n  <Point Name='A'>\n    <Code>  </Code>\n  </Point>\n</RData>\n";
  std::ofstream(Path("bad.xml")) << "<RData><Point></RData>";
  EXPECT_EQ(doc_.XmlDocLoadXml(Path("good.xml").c_str(), false), S_OK);
  ComPtr<IXMLDOMNode> point;
  ASSERT_EQ(doc_->selectSingleNode(u"RData/Point", &point), S_OK);
  EXPECT_EQ(XmlGetNodeText(point), "");  // whitespace text is gone

  EXPECT_EQ(doc_.XmlDocLoad(Path("bad.xml").c_str(), false), S_FALSE);
  const HRESULT missing = doc_.XmlDocLoad(Path("missing.xml").c_str(), true);
  EXPECT_TRUE(FAILED(missing));
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc_->get_documentElement(&root), S_FALSE);
  VARIANT_BOOL async = VARIANT_FALSE;
  doc_->get_async(&async);
  // The flag was set before the load that failed, and it stays set.
  EXPECT_EQ(async, VARIANT_TRUE);
}

TEST_F(XmlHelpers, EmptyPointersRaiseExceptInSave) {
  XmlDocPtr empty(nullptr);
  EXPECT_EQ(empty.XmlDocSave(Path("x.xml").c_str()), E_POINTER);
  try {
    empty.XmlAddChildElement(nullptr, "Name");
    ADD_FAILURE() << "no error raised";
  } catch (const ComError& error) {
    EXPECT_EQ(error.Error(), E_POINTER);
  }
  // The document exists here, so the element is created first and the empty parent raises the
  // error.
  EXPECT_THROW(doc_.XmlAddChildElement(nullptr, "Name"), ComError);
  EXPECT_THROW(doc_.XmlDocSetAttribute(nullptr, "Name", "v"), ComError);
  EXPECT_THROW(empty.XmlDocLoad(Path("x.xml").c_str(), false), ComError);
  // Nothing to create, so nothing is called.
  EXPECT_FALSE(empty.XmlCreateChildWithText(nullptr, "Name", ""));
}

}  // namespace
