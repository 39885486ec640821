// libxml2 writes its own error lines ("parser error : Opening and ending
// tag mismatch") to standard error unless a handler takes them; a process
// that loads the XML library never shows them beside its own words, on
// its first thread or any thread it starts later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// What libxml2 said of itself while it parsed a broken document on the
// calling thread: its last error's code (the parse did fail: the tag
// left open).
int ParseBrokenDocument() {
  static const char kBroken[] = "<survey><point>P1</survey>";
  xmlResetLastError();
  xmlDocPtr doc = xmlReadMemory(kBroken, sizeof kBroken - 1, "broken.xml", nullptr, 0);
  if (doc != nullptr) xmlFreeDoc(doc);
  const xmlError* error = xmlGetLastError();
  return error != nullptr ? error->code : 0;
}

TEST(XmlErrorLines, NoThreadPrintsLibxmlsOwnLines) {
  char path[] = "/tmp/kvxml-stderr-XXXXXX";
  const int captured = mkstemp(path);
  ASSERT_GE(captured, 0);
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(dup2(captured, STDERR_FILENO), 0);
  const int on_first = ParseBrokenDocument();
  int on_started = 0;
  std::thread([&on_started] { on_started = ParseBrokenDocument(); }).join();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(captured);
  std::ifstream file(path);
  const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path);
  EXPECT_EQ(on_first, XML_ERR_TAG_NOT_FINISHED);
  EXPECT_EQ(on_started, XML_ERR_TAG_NOT_FINISHED);
  EXPECT_EQ(said, "");
}

}  // namespace
