// Copying a picture's bytes out of the host into a file of its own.
#pragma once

#include "platform/com/stream.h"
#include "platform/framework/ystring.h"

// Copies the stream, from its start to its end, into the file at `path`
// (made or replaced) through one buffer, so that a picture is never held
// whole. True when every byte was written and the file closed; otherwise
// the file is removed and the answer is false.
bool CopyStreamToFile(IStream* stream, const YString& path);
