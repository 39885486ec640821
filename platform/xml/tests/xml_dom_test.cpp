/*
 * Drives the DOM interfaces over real documents: building and escaping, refused calls, nodes that
 * outlive their place in a tree, selection by path, and loading and saving files. Each fixture
 * test has a new document and a temporary folder of its own, made in SetUp and removed in
 * TearDown. The tests build or load a tree through the helpers and then compare result codes, node
 * pointers or the text XmlOf gives. S_FALSE stands for a lookup that finds nothing or a text that
 * does not parse, and failure codes for calls that are refused.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/com/loader.h"
#include "platform/xml/tests/xml_test_support.h"

namespace {

using namespace kv::xml::testing;

// The result is a temporary, so a pointer from its c_str() lasts only to the end of the full
// expression. That is enough for a call's argument, but it must not be stored.
std::u16string U(const std::string& text) { return Utf8ToUtf16(text); }

class XmlDom : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvxml-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    doc_ = NewDocument();
    // A null document stops the test here, before its body can call through the pointer.
    ASSERT_TRUE(doc_);
  }
  // gtest runs TearDown even when SetUp has failed. dir_ is then still empty, and the command
  // removes nothing.
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  ComPtr<IXMLDOMElement> Element(const char* name) {
    ComPtr<IXMLDOMElement> element;
    EXPECT_EQ(doc_->createElement(U(name).c_str(), &element), S_OK);
    return element;
  }
  HRESULT LoadText(const std::string& text) {
    // The flag starts as VARIANT_TRUE, so a load that fails has to clear it. The check below ties
    // the flag to the result for every text a test loads: true with S_OK, false with anything
    // else.
    VARIANT_BOOL ok = VARIANT_TRUE;
    const HRESULT hr = doc_->loadXML(U(text).c_str(), &ok);
    EXPECT_EQ(ok == VARIANT_TRUE, hr == S_OK);
    return hr;
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  std::string dir_;
  ComPtr<IXMLDOMDocument> doc_;
};

TEST_F(XmlDom, BuildsElementsAttributesAndTextAndWritesThemEscaped) {
  ComPtr<IXMLDOMElement> root = Element("root");
  ASSERT_EQ(doc_->appendChild(root, nullptr), S_OK);
  ComPtr<IXMLDOMElement> item = Element("item");
  ASSERT_EQ(root->appendChild(item, nullptr), S_OK);
  ASSERT_EQ(item->setAttribute(U("name").c_str(), TextVariant("a<b & 'c'").value), S_OK);
  ASSERT_EQ(item->put_text(U("x & y < z").c_str()), S_OK);
  // The apostrophes stay as they are because the value is written between double quotes; only <
  // and & are replaced.
  EXPECT_EQ(XmlOf(root), "<root><item name=\"a&lt;b &amp; 'c'\">x &amp; y &lt; z</item></root>");

  VARIANT value;
  EXPECT_EQ(item->getAttribute(U("name").c_str(), &value), S_OK);
  EXPECT_EQ(TakeText(value.bstrVal), "a<b & 'c'");
  // The same VARIANT is used again, so VT_EMPTY shows that a missing attribute clears what the
  // first read left in it.
  EXPECT_EQ(item->getAttribute(U("missing").c_str(), &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(XmlDom, RefusesBadNamesSecondRootAndForeignNodes) {
  ComPtr<IXMLDOMElement> bad;
  EXPECT_EQ(doc_->createElement(U("1abc").c_str(), &bad), E_FAIL);
  EXPECT_EQ(doc_->createElement(U("a b").c_str(), &bad), E_FAIL);
  // Refused names leave the out pointer null.
  EXPECT_FALSE(bad);

  ASSERT_EQ(doc_->appendChild(Element("one"), nullptr), S_OK);
  // A document takes one root element; the second is refused with E_FAIL, while the misplaced
  // nodes below get E_INVALIDARG.
  EXPECT_EQ(doc_->appendChild(Element("two"), nullptr), E_FAIL);

  ComPtr<IXMLDOMDocument> other = NewDocument();
  ComPtr<IXMLDOMElement> stranger;
  ASSERT_EQ(other->createElement(u"stranger", &stranger), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->get_documentElement(&root), S_OK);
  // A node belongs to the document that created it, and a tree of another document does not take
  // it in.
  EXPECT_EQ(root->appendChild(stranger, nullptr), E_INVALIDARG);

  // A node cannot go below itself.
  ComPtr<IXMLDOMElement> child = Element("child");
  ASSERT_EQ(root->appendChild(child, nullptr), S_OK);
  // child already hangs below root, so this call would close a cycle.
  EXPECT_EQ(child->appendChild(root, nullptr), E_INVALIDARG);
}

TEST_F(XmlDom, AppendedTextStaysItsOwnNodeAndMovedNodesStayValid) {
  ComPtr<IXMLDOMElement> root = Element("r");
  doc_->appendChild(root, nullptr);
  ComPtr<IXMLDOMText> first, second;
  doc_->createTextNode(u"a", &first);
  doc_->createTextNode(u"b", &second);
  root->appendChild(first, nullptr);
  root->appendChild(second, nullptr);  // libxml2 would merge and free this one
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(&children), S_OK);
  int32_t count = 0;
  children->get_length(&count);
  EXPECT_EQ(count, 2);
  // The change is made through the pointer held since before the append. That it shows in root's
  // text proves the pointer still names the node in the tree and not a merged or copied one.
  second->put_text(u"c");
  EXPECT_EQ(XmlOf(root), "<r>ac</r>");

  // put_text on the element leaves the old children usable.
  root->put_text(u"new");
  EXPECT_EQ(XmlOf(first), "a");
  EXPECT_EQ(XmlOf(root), "<r>new</r>");
}

// Follows two attribute nodes of one name through a replacement: the first is set to "1", swapped
// out, and must keep that value when the name is set to "2".
TEST_F(XmlDom, SetAttributeNodeReplacesTheSameName) {
  ComPtr<IXMLDOMElement> root = Element("r");
  doc_->appendChild(root, nullptr);
  ComPtr<IXMLDOMAttribute> first, second, replaced;
  doc_->createAttribute(u"k", &first);
  doc_->createAttribute(u"k", &second);
  EXPECT_EQ(root->setAttributeNode(first, &replaced), S_OK);
  // Nothing was replaced yet, so the out pointer stays null.
  EXPECT_FALSE(replaced);
  // Writes into the attached node, as first->get_value shows at the end of the test.
  root->setAttribute(u"k", TextVariant("1").value);
  EXPECT_EQ(root->setAttributeNode(second, &replaced), S_OK);
  ASSERT_TRUE(replaced);
  // The very same interface pointer comes back, so callers can compare nodes by address.
  EXPECT_EQ(replaced.Get(), first.Get());
  root->setAttribute(u"k", TextVariant("2").value);
  EXPECT_EQ(XmlOf(root), "<r k=\"2\"/>");
  VARIANT old;
  ASSERT_EQ(first->get_value(&old), S_OK);
  EXPECT_EQ(TakeText(old.bstrVal), "1");  // the replaced one lives on alone

  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(root->get_attributes(&attributes), S_OK);
  int32_t count = 0;
  attributes->get_length(&count);
  // The replacement took the place of the old attribute; two entries here would mean both were
  // kept.
  EXPECT_EQ(count, 1);
}

TEST_F(XmlDom, LoadXmlDropsWhitespaceTextAndSelects) {
  // Holds white space in three places: between elements, as the only text of the second P, and in
  // Q under xml:space='preserve'. Only the last of these is kept.
  ASSERT_EQ(LoadText("<RData>\n  <P id='1'>one</P>\n  <P id='2'> </P>\n  <Q xml:space='preserve'> </Q>\n</RData>"), S_OK);
  ComPtr<IXMLDOMNodeList> points;
  ASSERT_EQ(doc_->selectNodes(u"/RData/P", &points), S_OK);
  int32_t count = 0;
  points->get_length(&count);
  EXPECT_EQ(count, 2);
  ComPtr<IXMLDOMNode> first, second, none;
  points->nextNode(&first);
  points->nextNode(&second);
  // Going past the end of the list gives S_FALSE, not a failure.
  EXPECT_EQ(points->nextNode(&none), S_FALSE);
  ComPtr<IXMLDOMNode> child;
  EXPECT_EQ(second->get_firstChild(&child), S_FALSE);  // " " was dropped
  ComPtr<IXMLDOMNode> q;
  ASSERT_EQ(doc_->selectSingleNode(u"RData/Q", &q), S_OK);
  EXPECT_EQ(q->get_firstChild(&child), S_OK);  // kept where space is preserved

  ComPtr<IXMLDOMNode> root;
  // Names match by case, so "rdata" finds nothing and answers S_FALSE. The malformed path further
  // down gives E_FAIL, which lets a caller tell a bad path from an empty result.
  EXPECT_EQ(doc_->selectSingleNode(u"rdata", &root), S_FALSE);
  EXPECT_EQ(doc_->selectSingleNode(u"RData", &root), S_OK);
  ComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(root->get_parentNode(&parent), S_OK);
  // The root's parent is the document itself, and by the same pointer the caller holds.
  EXPECT_EQ(parent.Get(), static_cast<IXMLDOMNode*>(doc_.Get()));
  EXPECT_EQ(doc_->selectSingleNode(u"[[", &root), E_FAIL);
}

TEST_F(XmlDom, FailedLoadLeavesTheDocumentEmptyAndOldNodesUsable) {
  ASSERT_EQ(LoadText("<a><b/></a>"), S_OK);
  ComPtr<IXMLDOMNode> b;
  ASSERT_EQ(doc_->selectSingleNode(u"/a/b", &b), S_OK);
  // The b element is never closed. The refused load still discards the good tree loaded before, so
  // the document has no root afterwards.
  EXPECT_EQ(LoadText("<a><b></a>"), S_FALSE);
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc_->get_documentElement(&root), S_FALSE);
  EXPECT_EQ(XmlOf(b), "<b/>");  // its old tree lives on with it

  VARIANT_BOOL ok = VARIANT_TRUE;
  const HRESULT missing = doc_->load(TextVariant(Path("missing.xml")).value, &ok);
  EXPECT_TRUE(FAILED(missing));
  // Win32 error 2 is "file not found", so the cause reaches the caller inside the HRESULT.
  EXPECT_EQ(missing, HRESULT_FROM_WIN32(2));
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_TRUE(FAILED(doc_->load(TextVariant(dir_).value, &ok)));  // a folder
}

TEST_F(XmlDom, Utf16FileLoadsAndSavesAsUtf16) {
  const std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><RData Name='Grüße'/>";
  {
    std::ofstream out(Path("in.xml"), std::ios::binary);
    // Writes each unit low byte first, so the leading U+FEFF becomes the mark FF FE. The block
    // around the stream closes the file before load reads it.
    for (char16_t c : text) out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
  }
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc_->load(TextVariant(Path("in.xml")).value, &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->get_documentElement(&root), S_OK);
  VARIANT name;
  root->getAttribute(u"Name", &name);
  EXPECT_EQ(TakeText(name.bstrVal), "Grüße");

  ASSERT_EQ(doc_->save(TextVariant(Path("out.xml")).value), S_OK);
  std::ifstream in(Path("out.xml"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4u);
  // The explicit length 4 is needed because the literal holds a zero byte: after the mark, "<" is
  // stored as 3C 00.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));

  ComPtr<IXMLDOMDocument> again = NewDocument();
  ASSERT_EQ(again->load(TextVariant(Path("out.xml")).value, &ok), S_OK);
  // XmlOf shows no declaration although in.xml started with one.
  EXPECT_EQ(XmlOf(again), "<RData Name=\"Grüße\"/>\r\n");
}

// loadXML gets characters already converted by U, not the bytes of a file, so the encoding named
// in the text must not lead to a second conversion.
TEST_F(XmlDom, LoadXmlIgnoresTheDeclaredEncodingOfItsText) {
  EXPECT_EQ(LoadText("<?xml version=\"1.0\" encoding=\"UTF-16\"?><x>é</x>"), S_OK);
  BSTR text = nullptr;
  doc_->get_text(&text);
  EXPECT_EQ(TakeText(text), "é");
}

TEST_F(XmlDom, SaveOfAnEmptyDocumentWritesNothing) {
  // A document without a root cannot be saved, and the attempt must not leave an empty file
  // behind.
  EXPECT_EQ(doc_->save(TextVariant(Path("empty.xml")).value), E_FAIL);
  EXPECT_FALSE(std::ifstream(Path("empty.xml")).good());
  // With a root in place, the failure of the next save comes from the missing folder and not from
  // an empty document.
  doc_->appendChild(Element("r"), nullptr);
  EXPECT_TRUE(FAILED(doc_->save(TextVariant(Path("no/such/dir.xml")).value)));
}

// Needs no fixture, since it makes its own document by class id. The load afterwards shows that
// the object obtained this way works.
TEST(XmlDomClass, DocumentsAreMadeThroughCoCreateInstanceWithoutTheRegistry) {
  ComPtr<IXMLDOMDocument> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_OF(IXMLDOMDocument), doc.AsVoidOut()), S_OK);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(u"<a/>", &loaded), S_OK);
  EXPECT_EQ(loaded, VARIANT_TRUE);
}

}  // namespace
