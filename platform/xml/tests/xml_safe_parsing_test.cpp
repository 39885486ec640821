#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/xml/tests/xml_test_support.h"

namespace {

using namespace kv::xml::testing;

// Loads `text` from a file (the way modules load) and says what load
// answered; the document must be empty after a refusal.
HRESULT LoadFromFile(const std::string& text) {
  char path[] = "/tmp/kvxml-hostile-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return E_UNEXPECTED;
  close(fd);
  std::ofstream(path) << text;
  ComPtr<IXMLDOMDocument> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  const HRESULT hr = doc->load(TextVariant(path).value, &ok);
  std::remove(path);
  ComPtr<IXMLDOMElement> root;
  if (hr != S_OK && (ok != VARIANT_FALSE || doc->get_documentElement(&root) != S_FALSE)) return E_UNEXPECTED;
  return hr;
}

TEST(XmlSafeParsing, RefusesExternalEntitiesWithoutReadingThem) {
  char secret[] = "/tmp/kvxml-secret-XXXXXX";
  const int fd = mkstemp(secret);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(secret) << "top secret";
  const std::string hostile = std::string("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://") +
                              secret + "\">]><r>&x;</r>";
  EXPECT_EQ(LoadFromFile(hostile), S_FALSE);
  EXPECT_EQ(LoadFromFile("<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/x.dtd\"> %p;]><r/>"), S_FALSE);
  std::remove(secret);
}

TEST(XmlSafeParsing, RefusesAnEntityBombFast) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&lol" + (i > 1 ? std::to_string(i - 1) : std::string()) + ";";
    bomb += "\">";
  }
  bomb += "]><lolz>&lol9;</lolz>";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LoadFromFile(bomb), S_FALSE);
  // Expanding it would take gigabytes; refusing it is immediate.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(XmlSafeParsing, AcceptsPlainDocumentsAndPredefinedEntities) {
  EXPECT_EQ(LoadFromFile("<r a='&lt;&amp;&#65;'>&gt;</r>"), S_OK);
  EXPECT_EQ(LoadFromFile("<!DOCTYPE r><r/>"), S_OK);
  EXPECT_EQ(LoadFromFile("<r>&undeclared;</r>"), S_FALSE);
  EXPECT_EQ(LoadFromFile("<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\"><r>&fromdtd;</r>"), S_FALSE);
  EXPECT_EQ(LoadFromFile(""), S_FALSE);
  EXPECT_EQ(LoadFromFile("<a></b>"), S_FALSE);
}

}  // namespace
