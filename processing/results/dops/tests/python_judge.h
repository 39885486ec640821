// Runs a numpy judge of this folder on Debian's /usr/bin/python3: the
// judge's words come back in the assertion, and a missing interpreter fails
// with a clear message rather than skipping.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kvresults::testing {

// A number for a judge's JSON, to the last bit; a position as a JSON list.
std::string JsonNumber(double v);
std::string JsonXyz(const std::array<double, 3>& p);

// `what` names the judge in messages ("the DOP judge").
::testing::AssertionResult PythonJudgeAgrees(const std::string& what, const std::string& script,
                                             const std::vector<std::string>& arguments);

}  // namespace kvresults::testing
