#pragma once
// The hidden child window "SIPSyncWindow" that carries terminal events from
// transport threads to the user-interface thread as posted messages 2025 to
// 2036.
//
// A posted message carries only a ticket; the event's data (a dialog
// reference, texts, a user list) waits in the window's outbox until the
// handler takes it. So whatever the message's fate (the window destroyed
// with the message still queued, a post that fails, a window without a
// connection), the data is freed and a carried dialog released exactly once.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/window.h"
#include "transport/terminal/sip_terminal.h"

namespace TSIP {

class TInterConnection;

enum SyncMessage : UINT {
  kSyncServerDialogUp = WM_USER + 1001,   // 2025
  kSyncClientDialogUp = WM_USER + 1002,   // 2026
  kSyncClientLog = WM_USER + 1003,        // 2027
  kSyncServerLog = WM_USER + 1004,        // 2028
  kSyncDialogClosed = WM_USER + 1005,     // 2029
  kSyncClientRefused = WM_USER + 1006,    // 2030
  kSyncMessageAck = WM_USER + 1007,       // 2031
  kSyncTextMessage = WM_USER + 1008,      // 2032
  kSyncUserList = WM_USER + 1009,         // 2033
  kSyncFileReceived = WM_USER + 1010,     // 2034
  kSyncMessageRefused = WM_USER + 1011,   // 2035
  kSyncRequestGivenUp = WM_USER + 1012,   // 2036
};

// A file that arrived whole. It stays in FileTmp under its guid; nothing
// moves or deletes it.
struct TReceivedFile {
  GUID id{};
  std::string fileName;  // as offered (a name, never a folder), UTF-8
  std::string comment;   // UTF-8
  int64_t size = 0;
  std::string sender;    // the dialog's remote user: a client's login name
                         // on the server, the job's name on a client
  std::string path;      // FileTmp/<guid>
};

// What one posted message carries, all of it owned by the outbox until the
// handler takes it.
struct TSyncEvent {
  ComPtr<ISIPDialog> dialog;
  std::string text;       // log line, or chat text in UTF-8
  std::string sender;     // chat sender
  std::string addressee;  // chat addressee
  int serial = 0;         // the acknowledged (or refused, or given up) request's serial number
  int endReason = 0;      // an ended dialog's EndReason
  uint64_t kept = 0;      // a server's chat message: where its window kept it (KeepTakenChat)
  std::string relayId;    // a client's chat message: the server's name for it (kRelayIdHeader)
  std::vector<TSIPUserEntry> users;  // a deep copy of a received user list
  TReceivedFile file;     // a completed receive
};

class TSyncSIPWnd final : public IWindowHandler {
 public:
  static constexpr const char* kCaption = "SIPSyncWindow";

  TSyncSIPWnd(TInterConnection* connection, HWND parent);
  // Destroys the window and frees every event still waiting. On the thread
  // that made the window.
  ~TSyncSIPWnd();
  TSyncSIPWnd(const TSyncSIPWnd&) = delete;
  TSyncSIPWnd& operator=(const TSyncSIPWnd&) = delete;

  // Any thread. False when the event could not be posted; it is freed then.
  bool Post(UINT message, WPARAM wparam, std::unique_ptr<TSyncEvent> event);
  // Handlers of a window without connection answer -1 and free their data.
  void SetConnection(TInterConnection* connection) { connection_ = connection; }
  HWND Handle() const { return hwnd_; }
  // Events posted and not yet handled; of one message only.
  size_t Waiting();
  size_t Waiting(UINT message);
  // Hands every event posted so far to the connection now, in the order
  // they were posted; their messages, when they come, find nothing. On the
  // window's thread.
  void HandleWaiting();
  // Lets the events posted so far with one of these messages go unhandled:
  // their messages, when they come, find nothing. Any thread.
  void DropWaiting(std::initializer_list<UINT> messages);

  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  struct Posted {
    UINT message = 0;
    WPARAM wparam = 0;
    std::unique_ptr<TSyncEvent> event;
  };
  std::unique_ptr<TSyncEvent> Take(LPARAM ticket);

  TInterConnection* connection_;
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  bool closed_ = false;
  intptr_t nextTicket_ = 0;
  std::map<intptr_t, Posted> outbox_;
};

}  // namespace TSIP
