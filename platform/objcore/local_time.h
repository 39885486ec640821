// The wall-clock time of the process's clock: what TCurrentTime answers
// (the system clock, or the time tests fix with KVSetCurrentTimeForTests),
// as a calendar time in the machine's time zone. Message times and other
// times a user reads as "now" come from here, so tests see the same local
// time as the GPS "now".
#pragma once

#include "platform/com/system_time.h"

void GetLocalTime(SYSTEMTIME* out);
