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

namespace centre {

// Control and command ids of the centre's windows, which a host that
// drives them finds its controls by.
inline constexpr int32_t kTabsId = 6000;
inline constexpr int32_t kSendFilesButtonId = 6001;
inline constexpr int32_t kDescriptionId = 6002;
inline constexpr int32_t kReceiversId = 6003;
inline constexpr int32_t kCurrentFileBarId = 6004;
inline constexpr int32_t kAllFilesBarId = 6005;
inline constexpr int32_t kSendId = 6006;
// The send-files dialog's words in the receivers' place where the job sends
// no files.
inline constexpr int32_t kNoReceiversId = 6007;
// The sending dialog's list of the files that ended, each with what became
// of it.
inline constexpr int32_t kEndedFilesId = 6008;
inline constexpr int32_t kCloseId = 8;
inline constexpr uint32_t kCloseTabMessage = 0x0400 + 2000;  // WM_USER + 2000
inline constexpr uint32_t kCopyCommand = 57634;             // ID_EDIT_COPY
inline constexpr uint32_t kSelectAllCommand = 10017;
inline constexpr uint32_t kCloseTabCommand = 10018;
inline constexpr uint32_t kMenuMessage = 10001;
inline constexpr uint32_t kMenuSendFiles = 10002;
inline constexpr uint32_t kMenuReadHistory = 10003;
inline constexpr uint32_t kMenuShowOffline = 10005;
inline constexpr uint32_t kSendingTimer = 1;
inline constexpr uint32_t kSendingTimerMs = 1000;

}  // namespace centre
