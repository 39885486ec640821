// The framework's text type: 8-bit text, UTF-8 throughout this build.
#pragma once

#include <string>

using YString = std::string;
