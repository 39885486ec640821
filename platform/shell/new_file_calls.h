// The calls TNewFile publishes a file with, replaceable by a test that must
// stand for a file system refusing some of them (no such file system can be
// mounted without privileges). The product never replaces them.
#pragma once

namespace kvshell {

struct NewFileCalls {
  int (*rename_no_replace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
};

// The calls in use; null restores the system's.
void SetNewFileCallsForTesting(const NewFileCalls* calls);
const NewFileCalls& SystemNewFileCalls();

}  // namespace kvshell
