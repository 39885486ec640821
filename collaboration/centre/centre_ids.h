// Class ids, command numbers, settings keys and string-table ids of the
// message centre: its command and view, the chat session dialog and the
// file dialogs it opens.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

// "Message center": opens the message centre view of the project it runs
// on. Its hidden sub-command "[Send files]" (kSendFilesSubId), run with a
// selection of the host's file objects (property 1 the full path, property
// 7 the size), opens the send-files dialog with those files; the remote
// server runs it for the files handed to its Send To shortcut:
//   KVCoExecCommand(environment, CLSID_MessageCenterCmd, files, kSendFilesSubId, 0, ...)
inline constexpr CLSID CLSID_MessageCenterCmd = MakeGuid("7c41d2e0-93a5-4b1f-8e62-1d0b5a3c7171");
inline constexpr uint16_t kMessageCenterCommandId = 5777;
inline constexpr uint32_t kMessageCenterFlags = 16;
inline constexpr uint32_t kMessageCenterPriority = 1250;
inline constexpr int32_t kSendFilesSubId = 5797;
inline constexpr uint32_t kSendFilesPriority = 1000000;
inline constexpr uint32_t kMessageCenterRegistryScript = 161;
// The message centre view's type (the history view's is 1).
inline constexpr int32_t kMessageCenterViewType = 2;
