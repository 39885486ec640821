// The two help files: the application's (topics opened by id) and each
// module's own (popup texts of its dialogs' controls, by help id).
#pragma once

#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"

// <application folder>Help/<application name> Help.chm
YString GetAppHelpFile();
// <module folder>Help/<module file name, extension replaced>.chm; empty
// when the module's file name has no extension.
YString GetModuleHelpFile(HINSTANCE instance);
// The module help file of a module at `module_path` (either separator).
YString HelpFileBesideModule(const YString& module_path);
// Inside a compiled help file, the text file that holds the popup texts.
inline constexpr const char* kHelpIdText = "::/helpid.txt";
