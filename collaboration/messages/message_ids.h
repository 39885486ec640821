// Class ids, property ids and codes of the chat: message users (one per
// correspondent) and messages, for the code that creates them by class id
// and reads them by property id.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_MsgUser = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7141");
inline constexpr CLSID CLSID_MsgUser_Message = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7142");
inline constexpr CLSID CLSID_MsgHistoryCmd = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7143");

// Message user properties.
inline constexpr int32_t kMsgUserName = 1;      // text: the linked remote user's login name, else its own
inline constexpr int32_t kMsgUserStatus = 2;    // unsigned 32-bit, kMsgUserOffline / kMsgUserOnline
inline constexpr int32_t kMsgUserFullName = 4;  // text: the linked remote user's full name
inline constexpr int32_t kMsgUserUser = 5;      // object: the remote user it stands for

inline constexpr uint32_t kMsgUserOffline = 0;
inline constexpr uint32_t kMsgUserOnline = 1;
// In a server's user list: the user is gone (the client removes its
// message user).
inline constexpr uint32_t kMsgUserRemoved = 2;

// Message properties: also the layout of the history store.
inline constexpr int32_t kMessageReaded = 1;     // unsigned 8-bit flag
inline constexpr int32_t kMessageText = 2;       // text
inline constexpr int32_t kMessageUserTo = 3;     // text: the receiver's name
inline constexpr int32_t kMessageUserFrom = 4;   // text: the sender's name
inline constexpr int32_t kMessageDirection = 5;  // unsigned 32-bit, below
inline constexpr int32_t kMessageTime = 6;       // TGPSTime (4 bytes): the local wall-clock time
inline constexpr int32_t kMessageSended = 7;     // unsigned 8-bit flag: delivered

inline constexpr uint32_t kMessageIncoming = 0;
inline constexpr uint32_t kMessageOutgoing = 1;
// Between two other users, passing through the remote server.
inline constexpr uint32_t kMessageTransit = 2;

// The post a message user sends when its picture may have changed (its
// status or its unread count moved).
inline constexpr int32_t kActionPictureChanged = -4;

// The value flag of a property that does not apply to the object: a
// message's read flag unless it is incoming, its sent flag when it is.
inline constexpr uint32_t kValueFlagNotApplicable = 4;

// Pictures of the two classes (index into their image lists).
inline constexpr int32_t kMsgUserPictureOnline = 0;
inline constexpr int32_t kMsgUserPictureOffline = 1;
inline constexpr int32_t kMsgUserPictureUnread = 2;
