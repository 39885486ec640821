#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/objcore/app_folders.h"

namespace {

class AppFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    SetAppDir("");
    SetUserDir("");
    unsetenv("KV_APP_DIR");
    unsetenv("KV_USER_DIR");
    unsetenv("XDG_DATA_HOME");
  }
  std::string saved_home_;
};

TEST_F(AppFolders, EnvironmentAndSettersChooseTheFolders) {
  setenv("KV_APP_DIR", "/opt/kv/app", 1);
  setenv("KV_USER_DIR", "/home/u/kv/", 1);
  EXPECT_EQ(GetAppDir(), "/opt/kv/app/");
  EXPECT_EQ(GetUserDir(), "/home/u/kv/");

  SetAppDir("/tmp/app");
  SetUserDir("/tmp/user/");
  EXPECT_EQ(GetAppDir(), "/tmp/app/");
  EXPECT_EQ(GetUserDir(), "/tmp/user/");

  SetAppDir("");
  EXPECT_EQ(GetAppDir(), "/opt/kv/app/");
}

TEST_F(AppFolders, DefaultsFollowInstallPrefixAndXdgDataHome) {
  unsetenv("KV_APP_DIR");
  unsetenv("KV_USER_DIR");
  std::string app = GetAppDir();
  EXPECT_TRUE(app.ends_with("/share/korvel/")) << app;

  setenv("XDG_DATA_HOME", "/data/home", 1);
  EXPECT_EQ(GetUserDir(), "/data/home/korvel/");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(GetUserDir(), "/home/someone/.local/share/korvel/");
  EXPECT_EQ(GetAppName(), "Korvel Tools");
}

}  // namespace
