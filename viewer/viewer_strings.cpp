/*
 * Registers the viewer's resources with the module and looks up its texts by id, falling back to
 * the English one when the first lookup is empty.
 */
#include "viewer/viewer_strings.h"

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/strings/module_string.h"
#include "platform/objcore/rc_strings.h"

namespace reportshow {

void RegisterViewerResources() { RegisterModuleResources(GetModuleInstance(), KvModuleResources()); }

YString ViewerString(uint32_t id) {
  YString text = LoadModuleString(id);
  if (text.empty()) text = LoadRCString(GetModuleInstance(), id, LANG_EN_US);
  return text;
}

}  // namespace reportshow
