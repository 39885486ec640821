#include "processing/results/autoimport/found_file_address.h"

#include <gtest/gtest.h>

#include "framework/shell/shell_item.h"
#include "processing/results/autoimport/found_files.h"

namespace {

TFoundFile File(const char* host, uint16_t port, const char* path, const char* name) {
  TFoundFile file;
  file.server.address = host;
  file.server.port = port;
  file.path = path;
  file.filename = name;
  return file;
}

TEST(FoundFileAddress, IsTheServersPlaceWithTheLoginOnlyWhenAskedFor) {
  TFoundFile login = File("127.0.0.1", 2121, "/pub/data", "30400920.05o");
  login.server.is_debug = true;
  login.server.username = "kv user";
  login.server.pass = "p@ss:w/rd";
  const struct {
    TFoundFile file;
    const char* shown;
    const char* imported;
  } cases[] = {
      {File("127.0.0.1", 2121, "/pub/data", "30400920.05o"), "ftp://127.0.0.1:2121/pub/data/30400920.05o",
       nullptr},
      {login, "ftp://127.0.0.1:2121/pub/data/30400920.05o",
       "ftp://kv%20user:p%40ss%3Aw%2Frd@127.0.0.1:2121/pub/data/30400920.05o"},
      // A path without its leading "/" gets one; a trailing one is not doubled.
      {File("127.0.0.1", 2121, "pub", "30400920.05o"), "ftp://127.0.0.1:2121/pub/30400920.05o", nullptr},
      {File("127.0.0.1", 2121, "/pub/", "30400920.05o"), "ftp://127.0.0.1:2121/pub/30400920.05o", nullptr},
      {File("host.example", 21, "", "a.05o"), "ftp://host.example:21/a.05o", nullptr},
      // Segments are encoded one by one; an encoded one stays as it is.
      {File("h", 21, "/my data/x#1", "a b.05o"), "ftp://h:21/my%20data/x%231/a%20b.05o", nullptr},
      {File("h", 21, "/my%20data", "a%20b.05o"), "ftp://h:21/my%20data/a%20b.05o", nullptr},
      // A "/" in the name stays inside the name.
      {File("h", 21, "/pub", "../a.05o"), "ftp://h:21/pub/..%2Fa.05o", nullptr},
      // The port as the service's answer gave it: 70000 keeps its low 16 bits.
      {File("h", static_cast<uint16_t>(70000), "/pub", "a.05o"), "ftp://h:4464/pub/a.05o", nullptr},
  };
  for (const auto& c : cases) {
    std::string address;
    ASSERT_EQ(FormatFoundFileAddress(c.file, false, &address), S_OK) << c.shown;
    EXPECT_EQ(address, c.shown);
    if (c.imported == nullptr) continue;
    ASSERT_EQ(FormatFoundFileAddress(c.file, true, &address), S_OK) << c.imported;
    EXPECT_EQ(address, c.imported);
  }
}

TEST(FoundFileAddress, IsRefusedRatherThanCutOrPointedElsewhere) {
  std::string address = "untouched";
  EXPECT_EQ(FormatFoundFileAddress(File("h", 21, ("/" + std::string(1100, 'p')).c_str(), "a.05o"), false, &address),
            kFtpAddressTooLong);
  EXPECT_TRUE(address.empty());
  for (const char* host : {"evil.example/x@h", "h k", "", "user@h"})
    EXPECT_EQ(FormatFoundFileAddress(File(host, 21, "/pub", "a.05o"), false, &address), E_INVALIDARG) << host;
}

TEST(FoundFileAddress, TheShellTakesItAndShowsItWithoutThePassword) {
  TFoundFile login = File("127.0.0.1", 2121, "/pub/my data", "30400920.05o");
  login.server.is_debug = true;
  login.server.username = "kv user";
  login.server.pass = "p@ss:w/rd";
  std::string address;
  ASSERT_EQ(FormatFoundFileAddress(login, true, &address), S_OK);
  const CShellItem item(address.c_str());
  ASSERT_FALSE(item.GetParentFolder().IsNull());
  EXPECT_EQ(item.GetDisplayName(SHGDN_FORPARSING), "ftp://kv%20user@127.0.0.1:2121/pub/my%20data/30400920.05o");
  EXPECT_EQ(item.GetDisplayName(SHGDN_NORMAL), "30400920.05o");
}

}  // namespace
