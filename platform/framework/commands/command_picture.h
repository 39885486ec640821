// The command picture source: a command's picture is the module's BITMAP
// resource named by the command id of its main entry (sub id 0); its sub-
// commands have none. The command base answers create_bitmap with it.
//
// The framework does not draw: the drawing library (platform/gdi) loads
// the bitmap (kv::LoadModuleBitmap); without it there are no pictures.
#pragma once

#include "platform/framework/commands/command.h"

// A new bitmap the caller owns (DeleteObject), or null: a sub id other than
// 0, a command without a module, a module without that bitmap.
HBITMAP KVLoadCommandPicture(const TPropertyObjectCommand& command, int32_t sub_id);
