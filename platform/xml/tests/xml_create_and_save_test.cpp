// Elements made by kind and name, and saving that replaces a file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/xml/file_replace.h"
#include "platform/xml/tests/xml_test_support.h"

namespace {

using namespace kv::xml::testing;
namespace fs = std::filesystem;

// createNode takes the node's kind as a number or as a word; this makes the number form, a VT_I4
// VARIANT, which owns nothing and needs no clearing.
VARIANT Kind(int32_t type) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = type;
  return v;
}

// Read in binary, so line ends compare byte for byte. A file that cannot be opened reads as an
// empty string, so tests compare with text that is not empty.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class XmlCreateAndSave : public ::testing::Test {
 protected:
  // mkdtemp writes the folder's name over the X's, so the pattern must be a writable array. A
  // failed ASSERT here keeps the test's body from running.
  void SetUp() override {
    char pattern[] = "/tmp/kvxml-save-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    doc_ = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The root is an ordinary element that happens to be named xml: with no question marks this is
    // no XML declaration.
    ASSERT_EQ(doc_->loadXML(u"<xml version=\"1.0\"><client/></xml>", &ok), S_OK);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary TextVariant lives until the full expression ends, so its value outlasts the call
  // to save.
  HRESULT Save(const fs::path& path) { return doc_->save(TextVariant(path.string()).value); }
  // The order is the directory's own, unsorted: compare the result with a single name, or by its
  // size.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
  ComPtr<IXMLDOMDocument> doc_;
};

TEST_F(XmlCreateAndSave, CreateNodeMakesElementsByKindOrByName) {
  ComPtr<IXMLDOMNode> client;
  ASSERT_EQ(doc_->selectSingleNode(u"xml/client", &client), S_OK);
  ComPtr<IXMLDOMNode> language;
  // A node made here belongs to no parent until appendChild puts it in the tree.
  ASSERT_EQ(doc_->createNode(Kind(NODE_ELEMENT), u"language", nullptr, &language), S_OK);
  ASSERT_EQ(language->put_text(u"1033"), S_OK);
  ASSERT_EQ(client->appendChild(language, nullptr), S_OK);
  ComPtr<IXMLDOMNode> version;
  ASSERT_EQ(doc_->createNode(TextVariant("element").value, u"version", u"", &version), S_OK);
  // Starts as NODE_INVALID because the result of get_nodeType is not checked: a call that sets
  // nothing then fails the comparison.
  DOMNodeType type = NODE_INVALID;
  version->get_nodeType(&type);
  EXPECT_EQ(type, NODE_ELEMENT);
  EXPECT_TRUE(version.As<IXMLDOMElement>());
  ASSERT_EQ(client->appendChild(version, nullptr), S_OK);
  EXPECT_EQ(XmlOf(doc_), "<xml version=\"1.0\"><client><language>1033</language><version/></client></xml>\r\n");
}

TEST_F(XmlCreateAndSave, CreateNodeBindsTheNamespaceAndRefusesWhatItDoesNotMake) {
  ComPtr<IXMLDOMNode> plain, prefixed;
  ASSERT_EQ(doc_->createNode(Kind(NODE_ELEMENT), u"KVLookForFiles", u"http://tempuri.org/", &plain), S_OK);
  EXPECT_EQ(XmlOf(plain), "<KVLookForFiles xmlns=\"http://tempuri.org/\"/>");
  ASSERT_EQ(doc_->createNode(Kind(NODE_ELEMENT), u"t:Files", u"http://tempuri.org/", &prefixed), S_OK);
  EXPECT_EQ(XmlOf(prefixed), "<t:Files xmlns:t=\"http://tempuri.org/\"/>");

  ComPtr<IXMLDOMNode> node;
  // The t bound on the element made above does not carry over: each call must bring the namespace
  // for its own prefix.
  EXPECT_EQ(doc_->createNode(Kind(NODE_ELEMENT), u"t:Files", nullptr, &node), E_FAIL) << "a prefix without namespace";
  EXPECT_EQ(doc_->createNode(Kind(NODE_ELEMENT), u"1st", nullptr, &node), E_FAIL);
  EXPECT_EQ(doc_->createNode(Kind(NODE_COMMENT), u"c", nullptr, &node), E_NOTIMPL);
  // Zeroed, its vt is VT_EMPTY, so it names a kind neither by number nor by word.
  VARIANT nothing{};
  EXPECT_EQ(doc_->createNode(nothing, u"x", nullptr, &node), E_INVALIDARG);
  // The refused calls share this pointer, so one check shows that none of them handed out a node.
  EXPECT_FALSE(node);
  EXPECT_EQ(doc_->createNode(Kind(NODE_ELEMENT), u"x", nullptr, nullptr), E_POINTER);
}

TEST_F(XmlCreateAndSave, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  const fs::path target = dir_ / "autoimportoptions.xml";
  std::ofstream(target) << "old contents";
  // 0640 tells a kept mode from a default one: under the common umask 022 a new file asked for
  // with 0666 gets 0644, and a temporary file made with 0600 would show that.
  chmod(target.c_str(), 0640);
  ASSERT_EQ(Save(target), S_OK);
  EXPECT_EQ(ReadAll(target), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml version=\"1.0\"><client/></xml>\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"autoimportoptions.xml"});
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

TEST_F(XmlCreateAndSave, AFailedSaveLeavesTheOldFileWhole) {
  const fs::path target = dir_ / "options.xml";
  std::ofstream(target) << "<kept/>";
  // A rename needs write permission on the folder only, which the test has, so the refusal has to
  // come from looking at the file's own mode.
  chmod(target.c_str(), 0444);
  EXPECT_EQ(Save(target), E_ACCESSDENIED) << "a read-only file is not replaced";
  EXPECT_EQ(ReadAll(target), "<kept/>");

  EXPECT_EQ(Save(dir_), E_ACCESSDENIED) << "a folder is no file to write";
  EXPECT_TRUE(FAILED(Save(dir_ / "missing" / "options.xml")));
  EXPECT_EQ(Names(), std::vector<std::string>{"options.xml"}) << "no temporary file is left behind";
}

TEST_F(XmlCreateAndSave, SaveThroughASymbolicLinkKeepsTheLink) {
  const fs::path real = dir_ / "real.xml";
  const fs::path link = dir_ / "link.xml";
  std::ofstream(real) << "<old/>";
  fs::create_symlink(real, link);
  ASSERT_EQ(Save(link), S_OK);
  EXPECT_TRUE(fs::is_symlink(link));
  // Read by the real name, which shows that the contents went through the link and not into a new
  // file in its place.
  EXPECT_NE(ReadAll(real).find("<client/>"), std::string::npos);
}

TEST_F(XmlCreateAndSave, AFileWrittenInPiecesReplacesTheTargetOnlyWhenCommitted) {
  const fs::path target = dir_ / "large.kml";
  std::ofstream(target) << "old";
  chmod(target.c_str(), 0640);
  {
    // The inner block ends this object's life, so its destructor has run before the folder is
    // looked at.
    kv::xml::TFileReplacement dropped;
    ASSERT_EQ(dropped.Open(target.string()), S_OK);
    EXPECT_TRUE(dropped.Write("half", 4));
  }  // never committed
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"large.kml"}) << "the dropped temporary file is gone";

  kv::xml::TFileReplacement file;
  ASSERT_EQ(file.Open(target.string()), S_OK);
  EXPECT_EQ(Names().size(), 2u) << "the pieces go to a temporary file beside the target";
  EXPECT_TRUE(file.Write("first,", 6));
  EXPECT_TRUE(file.Write("second", 6));
  EXPECT_EQ(file.WriteResult(), S_OK);
  EXPECT_EQ(ReadAll(target), "old") << "nothing shows before the commit";
  ASSERT_EQ(file.Commit(), S_OK);
  // The pieces join with nothing between them: 6 and 6 bytes make 12, the comma being part of the
  // first.
  EXPECT_EQ(ReadAll(target), "first,second");
  EXPECT_EQ(Names(), std::vector<std::string>{"large.kml"});
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(file.Commit(), E_UNEXPECTED) << "a replacement commits once";

  kv::xml::TFileReplacement refused;
  chmod(target.c_str(), 0444);
  EXPECT_EQ(refused.Open(target.string()), E_ACCESSDENIED);
  // After a refused Open there is nothing to write to, so a caller who overlooks the refusal gets
  // false here and the target keeps its contents.
  EXPECT_FALSE(refused.Write("x", 1));
  EXPECT_EQ(ReadAll(target), "first,second");
}

}  // namespace
