/*
 * Forwards bitmap requests to a loader installed at run time.
 */
#include "platform/com/module_bitmaps.h"

#include <atomic>

namespace {
std::atomic<kv::ModuleBitmapLoader> g_loader{nullptr};
}  // namespace

void kv::SetModuleBitmapLoader(ModuleBitmapLoader loader) { g_loader = loader; }

HBITMAP kv::LoadModuleBitmap(const void* module, uint32_t bitmap_id) {
  // One read, so the pointer tested is the pointer called.
  const ModuleBitmapLoader loader = g_loader;
  return loader != nullptr && module != nullptr ? loader(module, bitmap_id) : nullptr;
}
