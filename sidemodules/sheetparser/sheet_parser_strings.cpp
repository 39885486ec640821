#include "sidemodules/sheetparser/sheet_parser_strings.h"

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/strings/module_string.h"

namespace sheetparser {
namespace {

// A plain shared library has no module entry to announce its resources, so
// its string table joins the process's tables while the library is loaded.
struct StringTableRegistration {
  StringTableRegistration() { RegisterModuleResources(GetModuleInstance(), KvModuleResources()); }
  ~StringTableRegistration() { UnregisterModuleResources(GetModuleInstance()); }
} g_string_table_registration;

}  // namespace

YString SheetParserString(uint32_t id) { return LoadModuleString(id); }

}  // namespace sheetparser
