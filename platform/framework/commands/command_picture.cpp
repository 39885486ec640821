#include "platform/framework/commands/command_picture.h"

#include "platform/com/module_bitmaps.h"

HBITMAP KVLoadCommandPicture(const TPropertyObjectCommand& command, int32_t sub_id) {
  if (sub_id != 0) return nullptr;
  const TCommandEntry* entry = command.GetEntry(0);
  if (entry == nullptr) return nullptr;
  return kv::LoadModuleBitmap(command.GetModule(), entry->command_id);
}
