// Lines about the users store go to the host's log: the store is read and
// written outside any command, so there is no section of a session to use.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// One error line with its code. The text must name no password.
void WriteStoreLogLine(const YString& text, HRESULT code);
// Why a store could not be read or written, as a line of the log says it:
// the reason in words and the code ("File too large (0xA007001B)").
YString StoreFailureWords(HRESULT code);
