// Processing instructions, and saving in the encoding the XML declaration
// names: data files written as UTF-16, as the report engines write them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/xml/tests/xml_test_support.h"

namespace {

using namespace kv::xml::testing;
namespace fs = std::filesystem;

// Binary mode keeps every byte as written, so the tests can check the byte order mark and the line
// ends. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Joins the bytes in pairs, low byte first: 12 22 becomes 0x2212, the minus sign. The casts to
// unsigned char stop a byte of 0x80 or more from being sign-extended into the high half. An odd
// byte at the end is dropped. Callers cut the byte order mark off first, or it would come back as
// a character in front of the text.
std::string FromUtf16Le(const std::string& bytes) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToUtf8(wide);
}

class XmlDeclaration : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kvxml-declaration-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    doc_ = NewDocument();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed creation
  // is recorded here, and the caller goes on with whatever is in the pointer.
  ComPtr<IXMLDOMProcessingInstruction> Instruction(const char16_t* target, const char16_t* data) {
    ComPtr<IXMLDOMProcessingInstruction> made;
    EXPECT_EQ(doc_->createProcessingInstruction(target, data, &made), S_OK);
    return made;
  }
  // The document of a data file: declaration, root "data" with a line end,
  // one row.
  void BuildDataFile(const char16_t* declaration) {
    // The declaration is an ordinary processing instruction with the target "xml", and it goes in
    // before the root so that it heads the document.
    ASSERT_EQ(doc_->appendChild(Instruction(u"xml", declaration).Get(), nullptr), S_OK);
    ComPtr<IXMLDOMElement> data, row;
    ASSERT_EQ(doc_->createElement(u"data", &data), S_OK);
    // put_text replaces the children an element has, so the line end must be set before the row is
    // appended; afterwards it would take the row out.
    ASSERT_EQ(data->put_text(u"\r\n"), S_OK);
    ASSERT_EQ(doc_->appendChild(data.Get(), nullptr), S_OK);
    ASSERT_EQ(doc_->createElement(u"repvec", &row), S_OK);
    // U+2212 lies outside ASCII and shows whether the encoding is really applied, while & and <x>
    // show whether the text is escaped.
    ASSERT_EQ(row->put_text(u"0759\u22123040 & <x>"), S_OK);
    ASSERT_EQ(data->appendChild(row.Get(), nullptr), S_OK);
  }

  fs::path dir_;
  ComPtr<IXMLDOMDocument> doc_;
};

TEST_F(XmlDeclaration, ADeclarationNamingUtf16SavesUtf16WithItsMark) {
  BuildDataFile(u"version=\"1.0\" encoding=\"UTF-16\"");
  const fs::path file = dir_ / "data.xml";
  ASSERT_EQ(doc_->save(TextVariant(file.string()).value), S_OK);
  const std::string bytes = ReadAll(file);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // The two bytes of the mark are cut off before decoding. The rfind checks with position 0 can
  // match only at the very start, so they test a prefix.
  const std::string text = FromUtf16Le(bytes.substr(2));
  // A carriage return is written as a reference, so a reader gets it back.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<data>&#13;\n<repvec>", 0), 0u) << text;
  EXPECT_NE(text.find("0759\u22123040 &amp; &lt;x&gt;"), std::string::npos) << text;
  // The search starts at index 1 to step over the declaration at index 0; a hit would be a second
  // one.
  EXPECT_EQ(text.find("<?xml", 1), std::string::npos) << "one declaration";

  // A second parser judges the file as well. Where xmllint is not installed the test fails instead
  // of passing without that check.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) FAIL() << "xmllint is missing: install libxml2-utils";
  EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);

  // Read back, it keeps its encoding when saved again.
  ComPtr<IXMLDOMDocument> again = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(again->load(TextVariant(file.string()).value, &ok), S_OK);
  ComPtr<IXMLDOMNode> row;
  // The path is relative to the document, so "data" is the root element.
  ASSERT_EQ(again->selectSingleNode(u"data/repvec", &row), S_OK);
  BSTR value = nullptr;
  row->get_text(&value);
  EXPECT_EQ(TakeText(value), "0759\u22123040 & <x>");
  ASSERT_EQ(again->save(TextVariant((dir_ / "again.xml").string()).value), S_OK);
  const std::string saved_again = ReadAll(dir_ / "again.xml");
  EXPECT_EQ(saved_again.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(FromUtf16Le(saved_again.substr(2)).rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", 0), 0u);
}

// The declaration here gives only a version, and the saved one gains encoding="UTF-8". The match
// at position 0 also shows that no byte order mark is written in this case.
TEST_F(XmlDeclaration, WithoutADeclarationOrItsEncodingTheFileIsUtf8) {
  BuildDataFile(u"version=\"1.0\"");
  const fs::path file = dir_ / "plain.xml";
  ASSERT_EQ(doc_->save(TextVariant(file.string()).value), S_OK);
  EXPECT_EQ(ReadAll(file).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data>&#13;\n<repvec>0759\u22123040", 0), 0u) << ReadAll(file);
}

TEST_F(XmlDeclaration, OtherInstructionsAreNodesOfTheirOwn) {
  ComPtr<IXMLDOMProcessingInstruction> sheet = Instruction(u"xml-stylesheet", u"type=\"text/xsl\" href=\"a.xsl\"");
  ASSERT_TRUE(sheet);
  BSTR text = nullptr;
  sheet->get_target(&text);
  EXPECT_EQ(TakeText(text), "xml-stylesheet");
  sheet->get_data(&text);
  EXPECT_EQ(TakeText(text), "type=\"text/xsl\" href=\"a.xsl\"");
  DOMNodeType type = NODE_INVALID;
  sheet->get_nodeType(&type);
  EXPECT_EQ(type, NODE_PROCESSING_INSTRUCTION);
  ASSERT_EQ(doc_->appendChild(sheet.Get(), nullptr), S_OK);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->createElement(u"report", &root), S_OK);
  ASSERT_EQ(doc_->appendChild(root.Get(), nullptr), S_OK);
  // An instruction may also stand inside an element. It is then written inline, while the nodes
  // directly below the document each end with a line end.
  ASSERT_EQ(root->appendChild(Instruction(u"page", u"break").Get(), nullptr), S_OK);
  EXPECT_EQ(XmlOf(doc_), "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n<report><?page break?></report>\r\n");
}

TEST_F(XmlDeclaration, RefusesWhatIsNoInstructionOrNoDeclaration) {
  ComPtr<IXMLDOMProcessingInstruction> made;
  // A target may not start with a digit or hold a colon, and data may not hold "?>", which would
  // end the instruction early. A null out pointer has its own answer, E_POINTER.
  EXPECT_EQ(doc_->createProcessingInstruction(u"1st", u"", &made), E_FAIL);
  EXPECT_EQ(doc_->createProcessingInstruction(u"a:b", u"", &made), E_FAIL);
  EXPECT_EQ(doc_->createProcessingInstruction(u"page", u"ends ?> early", &made), E_FAIL);
  EXPECT_EQ(doc_->createProcessingInstruction(u"page", u"", nullptr), E_POINTER);
  ComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc_->createElement(u"data", &root), S_OK);
  ASSERT_EQ(doc_->appendChild(root.Get(), nullptr), S_OK);
  // Creating the declaration succeeds, as Instruction checks; it is appendChild that refuses it,
  // because of where it would stand.
  EXPECT_EQ(root->appendChild(Instruction(u"xml", u"version=\"1.0\"").Get(), nullptr), E_FAIL)
      << "a declaration inside an element";
  // Here too the creation passes and the refusal comes from appendChild, so a caller learns of it
  // before any save.
  EXPECT_EQ(doc_->appendChild(Instruction(u"xml", u"version=\"1.0\" encoding=\"NO-SUCH-CODE\"").Get(), nullptr), E_FAIL);
}

}  // namespace
