// What every command-line program of the suite answers, whatever else its
// command line holds: `--help` (or `-h`) prints its usage on standard output
// and `--version` the suite's version, both with exit code 0, so that no
// program takes either for a file name. It lives here, below every layer
// that makes programs (the tools and the reports' demo maker).
#pragma once

#include <cstdio>
#include <cstring>

#ifndef KV_VERSION
#error "KV_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace kvtools {

// -1 when the first argument asks neither; else the exit code (0).
inline int AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* usage) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program, KV_VERSION);
    return 0;
  }
  return -1;
}

}  // namespace kvtools
