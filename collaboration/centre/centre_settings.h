// Settings, strings and small helpers the message centre's windows share:
// the options-store keys, the string-table ids, the chat's local name and
// the total-size text of the send-files dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collaboration/centre/centre_ids.h"
#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"

namespace centre {

inline constexpr char kSendSplitterKey[] =
    "Remote users\\Message Center\\Message Session Window Send Splitter Position";
inline constexpr char kUsersSplitterKey[] =
    "Remote users\\Message Center\\Message Session Window Users Splitter Position";
inline constexpr int32_t kSendSplitterDefault = 50;
inline constexpr int32_t kUsersSplitterDefault = 300;
inline constexpr char kShowOfflineKey[] = "Remote users\\Message Center\\Show offline users";
inline constexpr char kSessionPositionKey[] = "Remote users\\Message Center\\Message Session Window Position ";
inline constexpr char kSendFilesPositionKey[] = "Remote users\\Message Center\\Send Files Window Position ";

// Module bitmaps.
inline constexpr uint32_t kBitmapMenuMessage = 3;
inline constexpr uint32_t kBitmapMenuFiles = 4;
inline constexpr uint32_t kBitmapMenuHistory = 5;
inline constexpr uint32_t kBitmapIncoming = 6;
inline constexpr uint32_t kBitmapOutgoing = 7;

namespace strings {
enum : uint32_t {
  kUnitBytes = 160,  // 160..168: "bytes", "Kb", ... "Yb"
  kSendFilesCaption = 169,
  kFiles = 170,
  kTotalSize = 171,
  kDescription = 172,
  kSend = 174,
  kCancel = 175,
  kUser = 176,
  kStatus = 177,
  kFile = 178,
  kCurrentFile = 179,
  kAllFiles = 180,
  kTransferred = 181,
  kSendingCaption = 182,
  kMessageCenter = 183,
  kMenuMessage = 184,
  kMenuSendFiles = 185,
  kMenuReadHistory = 186,
  kMenuShowOffline = 187,
  kClose = 191,
  kCopy = 209,
  kSelectAll = 210,
  kAbortCurrent = 218,
  kForwardSession = 219,
  kCloseTab = 220,
  kNotConnected = 221,
  kNoReceivers = 222,
  // The sending dialog's words of a file that ended.
  kEndedFiles = 223,
  kFileSent = 224,          // "%s: sent" (the file)
  kFileNotSent = 227,       // "%s: not sent: %s" (the file, why)
  kNotSentStatus = 228,     // "%s: the file was not sent" (why)
  kTransferFailedWhy = 229,
  kCancelledWhy = 230,
  kConnectionGoneWhy = 240,
  kTransferUnknownWhy = 241,
};
}  // namespace strings

// The name under which this station chats: the file title of the job
// options' path (property 1); while the environment's remote client is
// started, the user name it logs in with.
YString LocalChatName(IUnknown* environment);

// "%0.1f %s" of the sum of the sizes, divided by 1024 while the value /
// 1024 is above 1, with the unit of string 160 + the number of divisions.
std::string TotalSizeText(const std::vector<uint64_t>& sizes);

// The integer setting under `key` of the environment's options store.
int32_t ReadCentreSetting(IUnknown* environment, const char* key, int32_t default_value);
void WriteCentreSetting(IUnknown* environment, const char* key, int32_t value);

}  // namespace centre
