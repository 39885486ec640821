// The Send To shortcut of a server job: "[Korvel Tools project] (JOB).lnk"
// in the user's Send To folder (the user folder's "SendTo"), a desktop
// entry that runs KVSendTo from the host program's folder with the job's
// name, so files sent to it reach the job's message centre.
#pragma once

#include <string>

#include "platform/com/com.h"

std::string SendToFolder();
// The folder of the running program (where KVSendTo is installed beside it).
std::string ProgramFolder();
std::string SendToShortcutPath(const std::string& job_name);
// Writes the shortcut; `path` gets its full path. The failing call's code,
// or E_UNEXPECTED when the program or the Send To folder cannot be had.
HRESULT CreateSendToShortcut(const std::string& job_name, std::string* path);
HRESULT DeleteSendToShortcut(const std::string& path);
