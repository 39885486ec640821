#include "platform/net/ftp_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/net/tests/loopback_process.h"

namespace {

namespace fs = std::filesystem;

// A proxy set for the machine must not take the loopback requests.
const int kNoProxy = setenv("no_proxy", "*", 1);

const std::string kScript = std::string(KV_NET_TEST_SCRIPTS) + "/ftp_test_server.py";
const std::string kSample = std::string(KV_SAMPLES_DIR) + "/gnss/30400920.05o";
const char kUser[] = "kv user";
const char kPassword[] = "p@ss:w/rd";

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class FtpDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-ftp-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::create_directories(dir_ / "served/pub/data");
    fs::copy_file(kSample, dir_ / "served/pub/data/30400920.05o");
    fs::create_directories(dir_ / "local");
  }
  void TearDown() override {
    kvnet::SetFtpStallLimitSeconds(60);
    fs::remove_all(dir_);
  }
  std::unique_ptr<TLoopbackProcess> Serve(std::vector<std::string> more = {}) {
    std::vector<std::string> args{kScript, (dir_ / "served").string(), "--user", kUser, kPassword};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<TLoopbackProcess>(args);
  }
  std::vector<std::string> LocalFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "local")) names.push_back(entry.path().filename());
    return names;
  }
  fs::path dir_;
};

TEST_F(FtpDownload, AnonymousAndNamedUsersGetTheFileByteForByte) {
  const auto server = Serve();
  ASSERT_NE(server->Port(), 0) << server->Why();
  const std::string place = "127.0.0.1:" + std::to_string(server->Port()) + "/pub/data/30400920.05o";
  for (const std::string& url : {"ftp://" + place, "ftp://kv%20user:p%40ss%3Aw%2Frd@" + place}) {
    const fs::path target = dir_ / "local/30400920.05o";
    const kvnet::TFtpResult result = kvnet::FtpDownloadToFile(url, target.string());
    ASSERT_TRUE(result.ok) << url << ": " << result.error;
    EXPECT_EQ(Bytes(target), Bytes(kSample)) << url;
    EXPECT_EQ(LocalFiles(), std::vector<std::string>{"30400920.05o"}) << "nothing beside the file";
    fs::remove(target);
  }
}

TEST_F(FtpDownload, FailedTransfersLeaveNoFileAndSayWhy) {
  const auto server = Serve();
  ASSERT_NE(server->Port(), 0) << server->Why();
  const std::string host = "127.0.0.1:" + std::to_string(server->Port());
  struct Case {
    std::string url;
    const char* what;
  } cases[] = {
      {"ftp://" + host + "/pub/data/missing.05o", "a file the server does not have"},
      {"ftp://kv%20user:wrong@" + host + "/pub/data/30400920.05o", "a wrong password"},
      {"http://" + host + "/pub/data/30400920.05o", "another protocol"},
  };
  for (const Case& c : cases) {
    const kvnet::TFtpResult result = kvnet::FtpDownloadToFile(c.url, (dir_ / "local/30400920.05o").string());
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
    EXPECT_TRUE(LocalFiles().empty()) << c.what;
  }
}

TEST_F(FtpDownload, AStalledTransferGivesUpAfterTheStallLimitAndLeavesNoFile) {
  const auto server = Serve({"--stall-after", "1000"});
  ASSERT_NE(server->Port(), 0) << server->Why();
  kvnet::SetFtpStallLimitSeconds(1);
  const auto start = std::chrono::steady_clock::now();
  const kvnet::TFtpResult result = kvnet::FtpDownloadToFile(
      "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/pub/data/30400920.05o",
      (dir_ / "local/30400920.05o").string());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("stalled"), std::string::npos) << result.error;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_TRUE(LocalFiles().empty());
}

TEST_F(FtpDownload, AStopEndsASlowTransferAtOnceAndLeavesNoFile) {
  // 75 kB at 10 kB/s: some seven seconds, were it not stopped.
  const auto server = Serve({"--throttle", "10000"});
  ASSERT_NE(server->Port(), 0) << server->Why();
  const fs::path target = dir_ / "local/30400920.05o";
  std::stop_source stop;
  kvnet::TFtpResult result;
  std::thread transfer([&] {
    result = kvnet::FtpDownloadToFile(
        "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/pub/data/30400920.05o", target.string(),
        stop.get_token());
  });
  // The download grows in a temporary file beside its target.
  const auto arrived = [&] {
    std::error_code ignored;
    for (const std::string& name : LocalFiles())
      if (fs::file_size(dir_ / "local" / name, ignored) > 0) return true;
    return false;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!arrived() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(arrived()) << "no byte came";
  const auto start = std::chrono::steady_clock::now();
  stop.request_stop();
  transfer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.stopped) << result.error;
  EXPECT_TRUE(LocalFiles().empty());
}

TEST(FtpAddress, ThePasswordIsTakenOutOfShownAddresses) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"ftp://kv%20user:p%40ss%3Aw%2Frd@127.0.0.1:2121/pub/data/a.05o", "ftp://kv%20user@127.0.0.1:2121/pub/data/a.05o"},
      {"ftp://127.0.0.1:2121/pub/data/a.05o", "ftp://127.0.0.1:2121/pub/data/a.05o"},
      {"ftp://user@host/a@b", "ftp://user@host/a@b"},
      {"ftp://host:21/x:y@z", "ftp://host:21/x:y@z"},
      {"/plain/path", "/plain/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvnet::FtpAddressWithoutPassword(c.address), c.shown) << c.address;
}

}  // namespace
