// The wait cursor. Nothing is drawn: the cursor shows the hourglass while
// at least one holder lives on the thread, and the previous cursor comes
// back when the last one ends. Holders nest.
#pragma once

#include <cstdint>

class CWaitCursorHolder {
 public:
  CWaitCursorHolder();
  ~CWaitCursorHolder();
  CWaitCursorHolder(const CWaitCursorHolder&) = delete;
  CWaitCursorHolder& operator=(const CWaitCursorHolder&) = delete;
};

namespace kvui {
// How many wait-cursor holders the calling thread has now; the hourglass
// shows while this is above 0.
int32_t WaitCursorDepth();
}  // namespace kvui
