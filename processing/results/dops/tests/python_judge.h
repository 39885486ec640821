// Runs a numpy judge of this folder on Debian's /usr/bin/python3: the
// judge's words come back in the assertion, and a missing interpreter fails
// with a clear message rather than skipping.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvresults::testing {

// `what` names the judge in messages ("the DOP judge").
::testing::AssertionResult PythonJudgeAgrees(const std::string& what, const std::string& script,
                                             const std::vector<std::string>& arguments);

}  // namespace kvresults::testing
