// Reaching files through the shell: shortcuts, readable names of shell
// paths, special folders, folder tests and creation through the namespace,
// and the data object of a file.
#pragma once

#include "platform/com/data_object.h"
#include "platform/framework/ystring.h"
#include "platform/ui/ui_types.h"

// The target of a ".lnk" shortcut (any case); any other path, and a
// shortcut that cannot be read or resolved, is given back unchanged.
YString ResolveShortcut(const YString& path, bool no_ui);
// A path holding "::{" as "\" and the readable name of each folder along
// it, up to the first item that is no folder; any other path unchanged.
YString ResolveShellPath(const YString& path);
// The special folder's path into `buffer` (MAX_PATH characters); E_POINTER
// for no buffer, else the first failing shell answer.
HRESULT GetSpecialFolderPath(HWND owner, char* buffer, int csidl);
// The shell can bind the path as a folder.
bool ShellFolderExists(const YString& path);
// CreateDirectoryTree with the levels tested through the shell.
bool CreateShellDirectoryTree(const char* path);
HRESULT GetPathDataObject(const YString& path, IDataObject** out);
bool CanGetDataObject(const YString& path);
// The folder of the path can be a drag source.
bool CanGetFolderDropSource(const YString& path);
