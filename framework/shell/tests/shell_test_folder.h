// A temporary folder of its own for each shell test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ShellTestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-shell-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void Write(const std::string& relative) const { std::ofstream(Path(relative)) << "x"; }

  std::string root_;
};
