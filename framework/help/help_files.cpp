#include "framework/help/help_files.h"

#include "platform/objcore/app_folders.h"

YString GetAppHelpFile() { return GetAppDir() + "Help/" + GetAppName() + " Help.chm"; }

// Only the file name's own dot counts: a dot in a folder name is no
// extension.
YString GetModuleHelpFile(HINSTANCE instance) { return HelpFileBesideModule(GetModuleFileName(instance)); }

YString HelpFileBesideModule(const YString& path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t name_start = separator == YString::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  if (dot == YString::npos || dot < name_start) return {};
  return path.substr(0, name_start) + "Help/" + path.substr(name_start, dot - name_start) + ".chm";
}
