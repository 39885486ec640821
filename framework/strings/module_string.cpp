#include "framework/strings/module_string.h"

#include "framework/module/module_instance.h"
#include "platform/objcore/rc_strings.h"

YString LoadModuleString(uint32_t id) {
  return LoadRCString(GetModuleInstance(), id, LangIdFromLcid(GetThreadLocale()));
}
