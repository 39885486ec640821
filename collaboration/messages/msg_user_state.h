// What a message user tells besides its properties: the number of unread
// incoming messages from its correspondent (not a property, so not stored
// and not shown as a value).
#pragma once

#include <cstdint>

#include "platform/com/com.h"

struct IMsgUserState : IUnknown {
  virtual int32_t GetUnreadCount() = 0;
};
KV_DEFINE_IID(IMsgUserState, "7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7144");
