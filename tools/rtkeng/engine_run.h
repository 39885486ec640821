// One run of the RTK engine program in its run folder (the current folder):
// the parameter block read, rnx2rtkp run on the two files, one message per
// solution sent to the session's channel "Shell<run id>".
#pragma once

#include <string>
#include <vector>

namespace kv::rtkeng {

// Exit codes of rtk.eng.
constexpr int kExitDone = 0;
constexpr int kExitNoSession = 1;  // wrong command line, or no channel to answer on
constexpr int kExitBadBlock = 2;   // "current" or the files it names cannot be used
constexpr int kExitToolFailed = 3; // rnx2rtkp missing, failed, or gave unusable output

// `arguments` as the session passes them: "A", "N<run id>". Diagnostics go
// to rtk.log in the current folder.
int RunEngine(const std::vector<std::string>& arguments);

}  // namespace kv::rtkeng
