// Handing a file to the desktop's opener (xdg-open), for the stand-ins that
// show something to a user (help topics, the Earth viewer). Callers ask
// only when the host turned their opener on.
#pragma once

#include <string>

namespace kvshell {

// Whether an X or Wayland display is named in the environment.
bool HasDisplay();
// Starts xdg-open for an existing regular file with an absolute path, as
// its one argument and never through a shell, and does not wait for it;
// anything else, or no display, does nothing. Answers whether it started.
bool OpenWithDesktop(const std::string& path);

}  // namespace kvshell
