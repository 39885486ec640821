// The remote server's window of one project: a hidden window captioned
// "RemoteServer" that is the server-mode connection of the job. While the
// project's property 61 is 1 it listens for logins of the users the job's
// rights admit, keeps one message user per such user, relays chat and keeps
// the history, imports the change files that appear in the job's incoming
// folder (timer 99) and offers the Send To shortcut; other processes hand
// it files for the message centre by WM_COPYDATA.
//
// Made and owned by the project's server agent; everything runs on the
// user-interface thread except GetUserPassword (the terminal's thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "collaboration/server/change_file_import.h"
#include "collaboration/server/history_keeper.h"
#include "collaboration/server/minute_budget.h"
#include "collaboration/server/relayed_message_id.h"
#include "collaboration/server/remote_server_ids.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/posts.h"
#include "platform/framework/property_object.h"
#include "platform/ui/copydata_channel.h"
#include "transport/connection/inter_connection.h"

class TRemoteServerWnd : public TSIP::TInterConnection, public TPOPostTarget, public IWindowHandler {
 public:
  // project: the environment's file object (its property 1 is the job's
  // path); options: the engine's options; environment: the project
  // environment the window works for. Nothing runs before Init.
  TRemoteServerWnd(IPropertyObject* project, IPropertyObject* options, IUnknown* environment, HWND parent,
                   TSIP::TConnectionSetup setup);
  ~TRemoteServerWnd() override;

  // Reads the job, recovers the import buffer and starts the server when
  // the project is a server job.
  HRESULT Init();

  HRESULT SetRunning(bool run);
  // The user table, the message users and the counts, rebuilt from the
  // job's rights (and the groups and users they name).
  HRESULT LoadUsers();
  HRESULT LoadHistory();
  // Writes the history and lets it go. A history that could not be written
  // is kept (with what waits to be sent) for the next save, unless this is
  // the last one: then the log names the file and the messages lost.
  HRESULT SaveHistory(bool last = false);
  // Hands an outgoing or transit message to the connection.
  HRESULT SendChatMessage(IPropertyObject* message);
  // last: the window goes, no later save can take what this one could not.
  void ShutdownServer(bool last = false);

  HWND Handle() const { return hwnd_; }
  bool IsRunning() const { return running_; }
  // The terminal listens (StartServer succeeded).
  bool IsListening() const { return ServerTerminal() != nullptr; }
  uint16_t ListeningPort() const;
  const std::string& ServedJobName() const { return jobName_; }
  const std::string& ShortcutPath() const { return shortcutPath_; }
  const std::map<std::string, int32_t>& UserCounts() const { return counts_; }
  TChangeFileImporter* Importer() { return importer_.get(); }
  const kvui::TCopyDataListener& CopyDataListener() const { return copydata_; }

  // The connection's events.
  int GetUserPassword(const char* user, char* password) override;
  void OnDialogConnected(int32_t code, TSIP::ISIPDialog* dialog) override;
  void OnDialogClosed(int32_t code, TSIP::ISIPDialog* dialog) override;
  void OnUserStatus(const std::string& name, int32_t status) override;
  void OnLog(int32_t code, const std::string& text) override;
  void OnMessageDelivered(int32_t id) override;
  // A relay or a message of the server's own that cannot fit one datagram
  // to its addressee left its queue unsent: the log and the history view
  // say so.
  void OnMessageNotSent(int32_t id, const std::string& to, int32_t code) override;
  void OnTextMessage(const std::string& sender, const std::string& addressee, const std::string& text) override;
  // Chat is on disk (the history's journal) before it is answered 200, and
  // within the history's bounds (history_keeper.h): appended as it comes,
  // synced for many messages at once.
  int KeepTakenChat(TSIP::TSyncEvent& event, std::string* why) override;
  int SyncKeptChat(std::string* why) override;
  bool KeptChatOnDisk(uint64_t kept) override;
  bool DropKeptChat(uint64_t kept) override;
  void OnTakenChat(const TSIP::TSyncEvent& event) override;

  HRESULT ReceivePostC(const TModifyPost& post) override;
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void Log(const std::string& text, int32_t kind);
  // The counts of the minutes of lookups and of undeliverable messages that
  // are over (all of them, `closing`).
  void LogUnwritten(uint64_t now, bool closing = false);
  void LogUnwrittenLookups(const TMinuteBudget::Unwritten& unwritten);
  void LogUnwrittenMessages(const TMinuteBudget::Unwritten& unwritten);
  void OnImportTimer();
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  HRESULT OpenSendFilesDialog(IPropertyObjectSet* files);
  // Hands the connection every message of the history that waits for its
  // addressee and is not queued yet.
  void QueueUnsent();
  // Where the messages of a history that could not be saved at the
  // server's last save are ("its 3 messages are kept in its journal ...").
  std::string UnsavedHistoryWords(uint32_t count);
  // What a stop that ends the process while the history is being saved to
  // `path` says of it.
  std::string CutShortHistoryWords(const YString& path);
  void AttachUserSources();
  void DetachUserSources();
  void WatchRights();
  bool IsWatchedRight(IUnknown* source) const {
    for (const auto& [raw, right] : watchedRights_)
      if (static_cast<IUnknown*>(raw) == source) return true;
    return false;
  }
  bool IsTableUser(const std::string& name) const { return counts_.count(name) != 0; }

  HWND hwnd_ = nullptr;
  TPropertyObjectEventsImpl events_;
  IPropertyObject* project_;
  ComPtr<IPropertyObject> options_;
  IUnknown* environment_;
  TComLogStream log_;
  std::string projectPath_;
  std::unique_ptr<TChangeFileImporter> importer_;
  std::map<std::string, int32_t> counts_;      // user name -> rights that reach him
  std::set<std::string> tableUsers_;            // names this window put into the user table
  std::map<std::string, std::string> passwords_;
  ComPtr<IPropertyObjectSet> history_;
  ComPtr<IPropertyObjectSet> rights_;
  ComPtr<IPropertyObjectSet> groups_;
  ComPtr<IPropertyObjectSet> remoteUsers_;
  std::map<IPropertyObject*, ComPtr<IPropertyObject>> watchedRights_;
  std::map<int32_t, ComPtr<IPropertyObject>> pending_;
  // Dialogs whose login completed and that have not ended: only these are
  // said to disconnect, and of a user only his newest.
  std::map<TSIP::ISIPDialog*, ComPtr<TSIP::ISIPDialog>> connected_;
  std::map<std::string, TSIP::ISIPDialog*> newestDialogs_;
  std::string jobName_;
  bool running_ = false;
  bool historyLoaded_ = false;
  // The messages waiting in the history go once the journal can mark their
  // delivery.
  bool queueWhenKept_ = false;
  bool sourcesAttached_ = false;
  std::string shortcutPath_;
  kvui::TCopyDataListener copydata_;
  // A stranger's password lookups and a user's messages to names nobody
  // holds: the first of each minute are logged, the rest counted.
  TMinuteBudget lookups_{kLoggedLookupsPerMinute};
  TMinuteBudget undeliverable_{kLoggedUndeliverablePerMinute};
  std::unique_ptr<THistoryKeeper> keeper_;
  TRelayedMessageIds relayIds_;  // the names the relays give the history's messages
};
