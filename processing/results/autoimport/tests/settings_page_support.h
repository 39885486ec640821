// What the settings page's tests share: a host environment whose settings
// name a loopback service, a user folder of the test's own, the module's
// caption string, and the lxml judge.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/com.h"

class SettingsPageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores "ServiceAddress" in the environment's settings.
  void SetServiceAddress(const std::string& address);
  std::string OptionsFile() const;
  // The message boxes the run showed.
  static int ErrorBoxes();

  std::filesystem::path folder_;
  ComPtr<IUnknown> env_;
};

// Runs settings_post_judge.py with the arguments; its verdict.
::testing::AssertionResult SettingsJudge(const std::vector<std::string>& args);
