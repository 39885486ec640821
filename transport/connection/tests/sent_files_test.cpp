// Which earlier transfer a file sent again may resume: only a failed one of
// the same, unchanged file to the same user.
#include "transport/connection/sent_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace TSIP {
namespace {

namespace fs = std::filesystem;

class SentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-sent-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
  }
  // File times move in coarse ticks: waits until a new write gets a later
  // change time than `path` has, so a rewrite cannot hide in its tick.
  void PassFileTimeTick(const std::string& path) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    for (;;) {
      struct stat probe {};
      ASSERT_EQ(::stat(Write("tick", "x").c_str(), &probe), 0);
      if (probe.st_ctim.tv_sec != before.st_ctim.tv_sec || probe.st_ctim.tv_nsec != before.st_ctim.tv_nsec) return;
    }
  }
  fs::path root_;
};

TEST_F(SentFiles, AFileKeepsItsIdentityUntilItIsWrittenOrReplaced) {
  const std::string path = Write("plan.bin", "abcdef");
  const std::optional<TFileIdentity> sent = IdentityOfFile(path);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size, 6);
  { std::ifstream(path).get(); }  // reading changes nothing
  EXPECT_EQ(IdentityOfFile(path), sent);

  // Rewritten in place with the same size: the change time moves even when
  // the modification time is set back.
  const auto modified = fs::last_write_time(path);
  PassFileTimeTick(path);
  Write("plan.bin", "uvwxyz");
  fs::last_write_time(path, modified);
  EXPECT_NE(IdentityOfFile(path), sent);

  // Another file renamed into its place.
  const std::optional<TFileIdentity> rewritten = IdentityOfFile(path);
  fs::rename(Write("other.bin", "uvwxyz"), path);
  EXPECT_NE(IdentityOfFile(path), rewritten);

  EXPECT_FALSE(IdentityOfFile((root_ / "missing").string()));
  EXPECT_FALSE(IdentityOfFile(root_.string()));  // a folder is no file to send
}

TEST_F(SentFiles, OnlyAFailedSendOfTheSameFileToTheSameUserIsResumed) {
  const TFileIdentity plan = *IdentityOfFile(Write("plan.bin", "abcdef"));
  const TFileIdentity other = *IdentityOfFile(Write("other.bin", "abcdef"));
  const std::string planPath = (root_ / "plan.bin").string();
  TSentFiles sent;
  sent.Remember("{G1}", "alice", planPath, plan);
  sent.Remember("{G2}", "bob", planPath, plan);
  std::set<std::string> failed = {"{G1}"};
  const auto hasFailed = [&](const std::string& guid) { return failed.count(guid) > 0; };

  const struct {
    const char* what;
    const char* user;
    std::string path;
    TFileIdentity identity;
    const char* guid;
  } cases[] = {
      {"the same file to the same user", "alice", planPath, plan, "{G1}"},
      {"another user", "carol", planPath, plan, ""},
      {"a user whose transfer did not fail", "bob", planPath, plan, ""},
      {"another path", "alice", (root_ / "other.bin").string(), plan, ""},
      {"the file changed", "alice", planPath, other, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sent.GuidToResend(c.user, c.path, c.identity, hasFailed), c.guid) << c.what;
  }
  failed.insert("{G2}");
  EXPECT_EQ(sent.GuidToResend("bob", planPath, plan, hasFailed), "{G2}");
  sent.Forget("{G1}");  // a cancelled transfer: the receiver dropped its part
  EXPECT_EQ(sent.GuidToResend("alice", planPath, plan, hasFailed), "");
}

}  // namespace
}  // namespace TSIP
