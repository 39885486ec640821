// Downloads of web and ftp addresses into a file: what arrives is the
// served file byte for byte; local files and failed answers give no file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/ftp_download.h"
#include "platform/net/tests/loopback_process.h"

namespace {

namespace fs = std::filesystem;

const int kNoProxy = setenv("no_proxy", "*", 1);

const std::string kHttpScript = std::string(KV_NET_TEST_SCRIPTS) + "/http_test_server.py";
const std::string kFtpScript = std::string(KV_NET_TEST_SCRIPTS) + "/ftp_test_server.py";
const std::string kSample = std::string(KV_SAMPLES_DIR) + "/gnss/30400920.05o";

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class WebDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-web-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::create_directories(dir_ / "served");
    fs::copy_file(kSample, dir_ / "served/30400920.05o");
    fs::create_directories(dir_ / "local");
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool LocalEmpty() const { return fs::is_empty(dir_ / "local"); }
  fs::path Target() const { return dir_ / "local/30400920.05o"; }
  fs::path dir_;
};

TEST_F(WebDownload, HttpAndFtpAddressesArriveByteForByteAndRedirectsAreFollowed) {
  TLoopbackProcess http({kHttpScript, (dir_ / "served").string()});
  ASSERT_NE(http.Port(), 0) << http.Why();
  TLoopbackProcess ftp({kFtpScript, (dir_ / "served").string()});
  ASSERT_NE(ftp.Port(), 0) << ftp.Why();
  const std::string http_host = "127.0.0.1:" + std::to_string(http.Port());
  for (const std::string& url : {"http://" + http_host + "/30400920.05o", "HTTP://" + http_host + "/moved/30400920.05o",
                                 "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/30400920.05o"}) {
    const kvnet::TFtpResult result = kvnet::DownloadToFile(url, Target().string());
    ASSERT_TRUE(result.ok) << url << ": " << result.error;
    EXPECT_EQ(Bytes(Target()), Bytes(kSample)) << url;
    fs::remove(Target());
    EXPECT_TRUE(LocalEmpty()) << "nothing beside the file: " << url;
  }
}

TEST_F(WebDownload, LocalFilesErrorPagesAndClosedPortsGiveNoFile) {
  TLoopbackProcess http({kHttpScript, (dir_ / "served").string()});
  ASSERT_NE(http.Port(), 0) << http.Why();
  const std::string missing = "http://127.0.0.1:" + std::to_string(http.Port()) + "/missing.05o";
  for (const std::string& url : {std::string("file:///etc/passwd"), std::string("/etc/passwd"), missing,
                                 std::string("gopher://127.0.0.1/x"), std::string("")}) {
    EXPECT_EQ(kvnet::IsDownloadAddress(url), url == missing) << url;
    const kvnet::TFtpResult result = kvnet::DownloadToFile(url, Target().string());
    EXPECT_FALSE(result.ok) << url;
    EXPECT_FALSE(result.error.empty()) << url;
    EXPECT_TRUE(LocalEmpty()) << url;
  }
}

}  // namespace
