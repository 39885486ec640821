// Runs numeric_judge.py (numpy) over cases written as JSON: the C++ results
// beside their inputs, which numpy recomputes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TJsonCases {
 public:
  // Opens a list of cases of one kind ("inverse", "fit", ...).
  void Begin(const std::string& kind);
  // Starts a case; then its fields, then End.
  void Case();
  void Field(const std::string& name, double value);
  void Field(const std::string& name, const std::vector<double>& values);
  void Field(const std::string& name, const std::vector<std::vector<double>>& rows);
  void End();
  std::string Text() const;

 private:
  std::string text_;
  bool first_kind_ = true;
  bool first_case_ = true;
  bool first_field_ = true;
};

::testing::AssertionResult NumpyAgrees(const TJsonCases& cases);
