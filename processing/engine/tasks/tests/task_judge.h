// Runs task_judge.py (Python's configparser) over a task text against a
// table of the sections, keys and values expected, in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using TTaskKeys = std::vector<std::pair<std::string, std::string>>;
using TTaskTable = std::vector<std::pair<std::string, TTaskKeys>>;

::testing::AssertionResult TaskAgreesWith(const std::string& text, const TTaskTable& table);
