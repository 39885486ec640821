// The application's name and its two folders: the application folder
// (installed data: reports, help, engines) and the user's own folder
// (settings and files the user keeps). Both folder names end with "/".
#pragma once

#include <string>

// $KV_APP_DIR when set, else <install prefix>/share/korvel/.
std::string GetAppDir();
// $KV_USER_DIR when set, else $XDG_DATA_HOME/korvel/ (~/.local/share/korvel/).
std::string GetUserDir();
std::string GetAppName();

// Replace the folders for this process (tests); an empty text restores
// the rule above.
void SetAppDir(const std::string& folder);
void SetUserDir(const std::string& folder);
