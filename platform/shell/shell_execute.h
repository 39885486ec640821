// Opening a document with the desktop's program for it. Requests are
// recorded, never run: no program or shell is started from here, so tests
// and the command-line host see exactly what was asked.
#pragma once

#include <string>
#include <vector>

#include "platform/objcore/resources.h"
#include "platform/ui/ui_types.h"


// Answers a value above 32 (success) and clears the last error; an empty
// file gives ERROR_FILE_NOT_FOUND (2) as both answer and last error.
HINSTANCE ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                        const char* directory, int show);

namespace kvshell {

struct ShellExecuteRequest {
  HWND owner = nullptr;
  std::string verb;
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;
  friend bool operator==(const ShellExecuteRequest&, const ShellExecuteRequest&) = default;
};

std::vector<ShellExecuteRequest> ShellExecuteRequests();
void ResetShellExecuteRequests();

}  // namespace kvshell
