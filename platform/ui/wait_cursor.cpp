/*
 * Counts the wait-cursor holders alive on each thread; nested holders add to one depth.
 */
#include "platform/ui/wait_cursor.h"

namespace {
thread_local int32_t t_wait_depth = 0;
}  // namespace

CWaitCursorHolder::CWaitCursorHolder() { ++t_wait_depth; }

CWaitCursorHolder::~CWaitCursorHolder() { --t_wait_depth; }

namespace kvui {
int32_t WaitCursorDepth() { return t_wait_depth; }
}  // namespace kvui
