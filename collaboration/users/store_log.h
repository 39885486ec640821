// Lines about the users store go to the host's log: the store is read and
// written outside any command, so there is no section of a session to use.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/ystring.h"

// One line with its code, an error unless `kind` says otherwise. The text
// must name no password.
void WriteStoreLogLine(const YString& text, HRESULT code, int32_t kind = kLogError);
// Why a store could not be read or written, as a line of the log says it:
// the reason in words and the code ("File too large (0xA007001B)").
YString StoreFailureWords(HRESULT code);
