#include "framework/module/module_instance.h"

namespace {
// Only its address matters; hidden visibility gives each module its own.
struct ModuleRecord {
  char tag = 'M';
} g_module_record;
}  // namespace

HINSTANCE GetModuleInstance() { return &g_module_record; }
