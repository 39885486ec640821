// Paths shortened for display.
#pragma once

#include <cstddef>

#include "platform/framework/ystring.h"

// The path when it is shorter than `max_length`; otherwise the first
// folder, "/.../" and as many trailing components as fit below
// `max_length`, or the bare file name when not even one fits. A name longer
// than `max_length` is given whole when `keep_name` is set, else empty.
YString CompactPath(const YString& path, size_t max_length, bool keep_name);
