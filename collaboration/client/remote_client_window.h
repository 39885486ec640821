// The remote client's connection window of one project: a client-mode
// connection to a remote server job that keeps the message users (the
// server job and its users) and the messages of the message model up to
// date, logs to "Remote Client" and its "Connection" section, and asks the
// host to refresh its commands when the connection comes or goes.
//
// Made and owned by the project's client agent; everything runs on the
// user-interface thread (transport events arrive through the connection's
// sync window).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/framework/posts.h"
#include "platform/framework/property_object.h"
#include "transport/connection/inter_connection.h"

class TRemoteClientWnd : public TSIP::TInterConnection, public TPOPostTarget {
 public:
  static constexpr const char* kCaption = "RemoteClient";

  // project: the environment's job (may be null); options: the engine's
  // options (may be null: no user name, no job name); environment: the
  // project environment the window works for.
  TRemoteClientWnd(IPropertyObject* project, IPropertyObject* options, IUnknown* environment, HWND parent,
                   TSIP::TConnectionSetup setup);
  ~TRemoteClientWnd() override;

  // Logs in to the job on the server as user; S_OK when the login is under
  // way (or could not start, which is logged), a failure when the message
  // model could not be reached.
  virtual HRESULT ConnectToServer(const std::string& server, const std::string& job, const std::string& user,
                                  const std::string& password);
  // Stops the terminal, forgets the message users and lets go of the
  // messages; always S_OK.
  virtual HRESULT DisconnectFromServer();
  // Queues an outgoing message (Direction 1) to the server; S_FALSE for any
  // other direction, E_FAIL when it could not be queued.
  virtual HRESULT SendChatMessage(IPropertyObject* message);

  // The user name the client chats under: the one of its latest login
  // (before any, option User as read when the window was made). The server
  // knows a client by its login, so this is the sender of its messages.
  const std::string& GetLocalUserName() const { return localUserName_; }
  bool IsConnected() const { return connected_; }
  bool IsConnecting() const { return connecting_; }
  // The window's handle: a hidden child of the host's main window.
  HWND Handle() const { return hwnd_; }
  // The job of the project environment the window works for.
  IPropertyObject* Project() const { return project_; }

  // The connection's events.
  void OnDialogConnected(int32_t code, TSIP::ISIPDialog* dialog) override;
  void OnDialogClosed(int32_t code, TSIP::ISIPDialog* dialog) override;
  void OnLog(int32_t code, const std::string& text) override;
  void OnMessageDelivered(int32_t id) override;
  // A message that left its queue unsent (the server refused it, the
  // dialog to the server ended under it, the user disconnected): it stays
  // unsent, and the log and the history view say why.
  void OnMessageNotSent(int32_t id, const std::string& to, int32_t code) override;
  // The server ended the dialog or stopped answering: said at once, and
  // every user it listed is shown offline.
  void OnServerDialogEnded(int32_t reason) override;
  void OnTextMessage(const std::string& sender, const std::string& addressee, const std::string& text) override;
  // A chat message the server relayed: shown unless the server named it by
  // an id it named a message shown already (its answer to an earlier send
  // of it was lost, and the server sent it again, maybe in a new dialog).
  void OnTakenChat(const TSIP::TSyncEvent& event) override;
  void OnUserList(const TSIP::TSIPUserEntry* entries, int count) override;
  // A file the server sent arrived whole: it stays in FileTmp under its
  // transfer's guid, and the log says where.
  void OnFileReceived(const TSIP::TReceivedFile& file) override;

  // The files received since the window was made, in order of arrival.
  const std::vector<TSIP::TReceivedFile>& ReceivedFiles() const { return received_; }

  // Posts of the options object and the messages set.
  HRESULT ReceivePostC(const TModifyPost& post) override;

 protected:
  // Writes the status of the message user of that name, while the window
  // keeps the message users.
  void SetUserStatus(const std::string& name, uint32_t status);
  void RefreshUserInterface();
  // The end of a login that did not succeed: logged, terminal stopped, idle.
  void ConnectFailed(int32_t code);
  std::string LoginFailureWords(int32_t code) const;
  // Forgets the message users and lets go of the messages.
  void ReleaseMessageModel();
  void LogClient(const YString& text, int32_t kind);
  // A message of the user's that does not go: logged, and the reason kept
  // for the history view.
  void NotSent(IPropertyObject* message, const std::string& to, const std::string& why);
  // Why nothing goes through a dialog to the server that ended.
  std::string ConnectionEndedWords() const;
  void LogConnection(const YString& text, int32_t kind);
  // A message from the server into the message model, as received.
  HRESULT ShowIncoming(const std::string& sender, const std::string& addressee, const std::string& text);

 private:
  IPropertyObject* project_ = nullptr;
  ComPtr<IPropertyObject> options_;
  IUnknown* environment_ = nullptr;
  HWND hwnd_ = nullptr;
  TComLogStream clientLog_;
  TComLogStream connectionLog_;
  TPropertyObjectEventsImpl events_{this};
  ComPtr<IPropertyObjectSet> messages_;
  // Sent, not yet confirmed; held, so that a message deleted meanwhile is
  // still there to be marked.
  std::map<int32_t, ComPtr<IPropertyObject>> pending_;
  // The job the client connects to: the server's own message user has it
  // as its name.
  std::string serverJob_;
  // The server and job of the latest login ("host:port job"), and the ids
  // the servers named the messages shown by: kept beside the messages for
  // the process's life, by server and job, never in the messages
  // themselves (the history's format stays).
  std::string serverKey_;
  std::map<std::string, std::set<std::string>> shownRelayIds_;
  std::string localUserName_;
  ComPtr<IPropertyObjectSet> messageUsers_;
  std::vector<TSIP::TReceivedFile> received_;
  bool connected_ = false;
  bool connecting_ = false;
};
