/*
 * Loads a caption in the calling thread's language, naming the module only when it is another one.
 */
#include "reports/common/report_strings.h"

#include "framework/module/module_instance.h"
#include "platform/objcore/rc_strings.h"
#include "reports/common/file_path.h"

YString LoadReportString(HINSTANCE instance, uint32_t id) {
  if (id == 0) return {};
  const LANGID language = LangIdFromLcid(GetThreadLocale());
  if (instance == GetModuleInstance()) return LoadRCString(instance, id, language);
  // Folder and extension are dropped: "/usr/lib/korvel/Mod.so" gives "Mod".
  const YString base_name = TFilePath(GetModuleFileName(instance)).GetPart(TFilePath::kBaseName);
  return LoadRCString(instance, id, language, base_name.c_str());
}
