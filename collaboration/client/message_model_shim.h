// Stand-in for the message model's ids until collaboration/messages lands
// in this branch: the same names and values as its message_ids.h.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_MsgUser = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7141");
inline constexpr CLSID CLSID_MsgUser_Message = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7142");
inline constexpr int32_t kMsgUserName = 1;
inline constexpr int32_t kMsgUserStatus = 2;
inline constexpr uint32_t kMsgUserOffline = 0;
inline constexpr uint32_t kMsgUserOnline = 1;
inline constexpr uint32_t kMsgUserRemoved = 2;
inline constexpr int32_t kMessageReaded = 1;
inline constexpr int32_t kMessageText = 2;
inline constexpr int32_t kMessageUserTo = 3;
inline constexpr int32_t kMessageUserFrom = 4;
inline constexpr int32_t kMessageDirection = 5;
inline constexpr int32_t kMessageTime = 6;
inline constexpr int32_t kMessageSended = 7;
inline constexpr uint32_t kMessageIncoming = 0;
inline constexpr uint32_t kMessageOutgoing = 1;
