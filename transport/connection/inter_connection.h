#pragma once
// The connection base of the remote server and client windows: one terminal
// in server or client mode, the server's user table, one queue of chat
// messages per addressee with one message in flight, the transfers it
// started, and the bridge that brings terminal events to the
// user-interface thread through TSyncSIPWnd.
//
// Texts in and out of this class are UTF-8; they are converted to and from
// the peer's code page here, before they enter the message model. Nothing
// goes to a peer changed without a word: chat the code page cannot hold
// goes as UTF-16, names and passwords it cannot hold are refused before
// anything is sent, and a text that is still cut (a file's description, a
// name in a user list) is logged as such (kLogTextCut).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "transport/connection/chat_intake.h"
#include "transport/connection/sent_files.h"
#include "transport/connection/sync_window.h"
#include "transport/files/file_transfer.h"
#include "transport/message/code_page.h"
#include "transport/terminal/sip_terminal.h"

namespace TSIP {

struct TInterConnectionUser {
  std::string storedText;
  int32_t status = 0;
  ComPtr<ISIPDialog> dialog;
};

struct TQueuedMessage {
  int32_t id = 0;
  std::string sender;
  std::string text;
  std::string relayId;  // a server's name for the message, sent with its relay
  // The pieces it goes in (UTF-8), made when its turn comes for the dialog
  // it goes through: each within a datagram of that dialog (kMaxSentDatagram),
  // cut between letters as a reader sees them. How many of them the other
  // side answered so far.
  std::vector<std::string> pieces;
  ComPtr<ISIPDialog> piecesFor;
  size_t answered = 0;
};

// How far a message that goes in pieces got before the rest of it was not
// sent (a piece refused, its dialog ended): `went` of its `count` pieces
// were answered. One piece of one for a message that went whole.
struct TMessageParts {
  size_t went = 0;
  size_t count = 1;
};

// What the windows fix and tests choose: the ports, the bound address, the
// host name that goes into the local address, whether loop threads drive
// the terminals, and the peer's code page.
struct TConnectionSetup {
  std::string bindAddress = "0.0.0.0";
  uint16_t serverPort = 5060;  // the server binds it, the client invites it
  uint16_t clientPort = 5061;
  std::string hostName;        // empty: the machine's name
  bool loopThread = true;
  std::string codePage = kDefaultPeerCodePage;
  std::map<std::string, std::string> terminalOptions;  // "FilePort", ...
  // A test's seam: runs on the window's thread inside AddUser once a user's
  // changed password is published, before the dialogs opened with the old
  // one end (a login meanwhile meets the new password).
  std::function<void(const std::string& user)> passwordPublished;
};

// What GetFileTransferState reports; the texts are shown as they are.
inline constexpr const char* kTransferInProgress = "In Progress...";
inline constexpr const char* kTransferDone = "Done";
inline constexpr const char* kTransferFailed = "Failed";
// Ended transfers a connection remembers per user, for GetFileTransferState
// and for resuming a file sent again (sent_files.h); a running one is never
// forgotten.
inline constexpr size_t kEndedTransfersKept = 64;

// An answer's code and its reason phrase, as a log line names it ("404 Not
// found"); the code alone when it has no phrase.
std::string AnswerWords(int32_t code);

// Why a message left its queue unsent, besides the server's answer codes
// (kChatRefusedCode, kMessageTooLargeCode): the client's dialog to the
// server ended under it, or the user disconnected.
inline constexpr int32_t kNotSentConnectionEnded = -1;
inline constexpr int32_t kNotSentDisconnected = -2;
// The same for a message that went to the server and whose answer never
// came before the dialog ended or the user disconnected: the server may
// have taken it (only its answer may have been lost).
inline constexpr int32_t kUnansweredConnectionEnded = -3;
inline constexpr int32_t kUnansweredDisconnected = -4;
// A server's relay whose resends all went unanswered, ending its
// addressee's dialog, at two of his logins in a row: sent first at every
// login it would end each one and hold everything behind it, so it is set
// aside, and what waits behind it goes.
inline constexpr int32_t kNotSentSetAside = -5;
// A message not one letter of which fits a datagram of its dialog (the
// peer's own addresses, as long as it likes to make them, fill it).
inline constexpr int32_t kNotSentNoRoom = -6;
// In how many logins in a row a relay ends its addressee's dialog before
// it is set aside.
inline constexpr int kGivenUpLoginsSetAside = 2;

// How a chat text goes on the wire: in the code page as subtype "ascii"
// when the code page holds it, else as UTF-16 of subtype "unicode".
struct TPeerText {
  std::string body;
  const char* subtype = "ascii";
  bool codePage = true;
};

// Message ids: 1 to 2147483647, then 1 again; never 0.
int32_t NextMessageId();
// Sets the counter's current value (the next id follows it).
void SetMessageCounter(int32_t value);

// Waits for the terminal's callbacks that are under way when a listener
// goes, so none runs on a listener that is gone.
class TCallbackGate {
 public:
  bool Enter();
  void Leave();
  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int inside_ = 0;
  bool closed_ = false;
};

class TInterConnection;

// The listener of a client terminal: the client side of the event bridge.
class TClientSIPTerminalNotify final : public ISIPTerminalNotify {
 public:
  explicit TClientSIPTerminalNotify(TInterConnection* owner) : owner_(owner) {}
  int GetUserPassword(const char*, char*) override { return 0; }
  int OnTerminalEvent(ISIPDialog* dialog, int code, void* argument, int extra) override;

 private:
  TInterConnection* owner_;
};

class TInterConnection : public ISIPTerminalNotify {
 public:
  // Makes the hidden sync window as a child of `parent`; no terminal yet.
  explicit TInterConnection(HWND parent = nullptr, TConnectionSetup setup = {});
  // Derived windows stop their terminal in their own destructor, so that no
  // GetUserPassword of theirs runs while they are half gone.
  virtual ~TInterConnection();
  TInterConnection(const TInterConnection&) = delete;
  TInterConnection& operator=(const TInterConnection&) = delete;

  int GetUserPassword(const char* user, char* password) override;
  int OnTerminalEvent(ISIPDialog* dialog, int code, void* argument, int extra) override;
  virtual void OnDialogConnected(int32_t code, ISIPDialog* dialog);
  virtual void OnDialogClosed(int32_t code, ISIPDialog* dialog);
  virtual void OnUserStatus(const std::string& name, int32_t status);
  // A log line of the transport; the code is its LogLineKind (a refused
  // login is kLogRefusal).
  virtual void OnLog(int32_t, const std::string&) {}
  // A new guid for each transfer, except that a file sent again unchanged
  // to the same user after its transfer failed keeps that transfer's guid,
  // so the receiver resumes from the part it holds (sent_files.h). A file
  // that is not offered gives GUID_NULL, and a kLogRefusal line "File
  // 'NAME' not sent to USER: WHY" says why (FileRefusal then holds WHY): a
  // user who is not in the table or not online, a name the code page cannot
  // hold, a file that cannot be read. Nothing sends it later. A comment the
  // code page cannot hold goes cut, and a kLogTextCut line says so.
  virtual GUID SendFileTo(const std::string& name, const std::string& path, const std::string& comment);
  // Why the last SendFileTo offered nothing, in words ("somchai is not
  // online"); empty when it offered the file.
  const std::string& FileRefusal() const { return fileRefusal_; }
  virtual void OnMessageDelivered(int32_t) {}
  virtual void OnMessageAck(const std::string& name);
  // The head message to `name` was refused with `code` (the server takes no
  // more of its sender for now): it leaves the queue unsent, and the next
  // one goes.
  virtual void OnMessageRefused(const std::string& name, int32_t code);
  // A message that left its queue unsent (id, addressee, why: the server's
  // answer code, or kNotSentConnectionEnded, kNotSentDisconnected,
  // kNotSentSetAside, kNotSentNoRoom). NotSentParts says meanwhile how many
  // of its pieces went.
  virtual void OnMessageNotSent(int32_t, const std::string&, int32_t) {}
  const TMessageParts& NotSentParts() const { return notSentParts_; }
  // A client's dialog to the server ended (its EndReason: the server said
  // BYE, or stopped answering); every message still queued on it is then
  // not sent (kNotSentConnectionEnded), and ServerDialogEnded() holds.
  virtual void OnServerDialogEnded(int32_t) {}
  // A chat message (sender, addressee, text). On a server the sender is the
  // user who logged in on the dialog it came through, whatever its From
  // header names; on a client it is the From user (the server names the
  // original sender there).
  virtual void OnTextMessage(const std::string&, const std::string&, const std::string&) {}
  // A server's, on its transport thread, for each chat message it takes:
  // the window writes it where no stop, kill or crash loses it once
  // SyncKeptChat made that durable (and names it in `event.kept`; it is
  // answered 200 after that sync), or says why it cannot: 0 to take it, else
  // the code it is answered with (kChatRefusedCode) and `why`. A message it
  // leaves `kept` 0 needs no sync: it is answered at once.
  virtual int KeepTakenChat(TSyncEvent&, std::string*) { return 0; }
  // On the chat intake's thread (chat_intake.h): every message kept so far
  // onto the disk, once for all of them; 0, or the code every one of them
  // is answered with and `why` (none of them is kept).
  virtual int SyncKeptChat(std::string*) { return 0; }
  // Whether a message kept is on disk: a good sync held its own bytes (its
  // batch's sync, or an earlier one when that failed). Only then is it
  // taken and answered 200.
  virtual bool KeptChatOnDisk(uint64_t) { return false; }
  // A message kept that is not answered 200 after all (its sync failed, or
  // the server stopped taking chat meanwhile): the window lets it go, true
  // once it is on no disk. False when its record stays on disk (no
  // withdrawal could follow it there): the next start would relay it, so
  // it is taken after all, handed to the window and answered 200.
  virtual bool DropKeptChat(uint64_t) { return true; }
  // A chat message taken reaches the user-interface thread: OnTextMessage
  // with its sender, addressee and text, unless the window wants it whole.
  virtual void OnTakenChat(const TSyncEvent& event) { OnTextMessage(event.sender, event.addressee, event.text); }
  virtual void OnUserList(const TSIPUserEntry*, int) {}
  // A file offered by the peer arrived whole (user-interface thread).
  virtual void OnFileReceived(const TReceivedFile&) {}

  // 0 ok, 1 failed. A job's name, a user name or a password the code page
  // cannot hold whole is refused before a terminal is made: it would reach
  // the peer as another one ("??"). StartRefusal then says why.
  int StartServer(const std::string& job);
  // The first step of a server's stop: a chat message that comes from now
  // on is not answered (its sender never counts it as relayed), and what
  // the terminal handed over before (each message it answered 200, the
  // acknowledgements that came) reaches the handlers now, in order, so the
  // window keeps every message it answered for before anything else ends.
  void StopTakingChat();
  // The second: waits for the chat taken before the first and still on its
  // way to disk; what of it is kept (answered 200) reaches the handlers now,
  // before the window saves what it holds.
  void SettleTakenChat();
  int StopServer();
  int StartClient(const std::string& server, const std::string& job, const std::string& user,
                  const std::string& password);
  int StopClient();
  // Why the last StartServer or StartClient refused what it was given, in
  // words: what it was, the code page, and for a name the characters the
  // code page lacks; empty when it did not.
  const std::string& StartRefusal() const { return startRefusal_; }

  // The server port the next StartClient invites: a host that learns the
  // server's port only after the connection was made sets it here.
  void SetInvitedServerPort(uint16_t port) { setup_.serverPort = port; }
  uint16_t InvitedServerPort() const { return setup_.serverPort; }

  // A new entry, or a new stored text for an existing one. A changed
  // password ends every dialog of the user (BYE) and closes his connections
  // at the file port, as RemoveUser does: he logs in again with the new
  // one, and chat for him waits for that login.
  void AddUser(const std::string& name, const std::string& storedText);
  // Removes the user: every dialog of his ends with BYE, whichever machine
  // it came from, and his file-port connections close (each transfer of
  // his stops, a part he sent removed); the addresses he logged in from
  // are no longer a user's (ISIPTerminal::ForgetUser).
  void RemoveUser(const std::string& name);
  // `relayId`: a server's name for the message, which its relay carries
  // (kRelayIdHeader) each time it goes, so that an addressee who gets it
  // again shows it once; empty for none. A text longer than one datagram
  // of the dialog carries goes in pieces, consecutive messages, each named
  // by the relay id, its number and their count ("ID-2-5"); it is delivered
  // once the last is answered.
  int32_t QueueTextMessage(const std::string& to, const std::string& from, const std::string& text,
                           const std::string& relayId = {});
  // How the text goes on the wire (TPeerText).
  TPeerText PeerText(const std::string& text) const;
  // A client whose dialog to the server ended (OnServerDialogEnded) sends
  // nothing more until it connects again.
  bool ServerDialogEnded() const { return serverDialogEnded_; }
  int32_t ServerEndReason() const { return serverEndReason_; }
  // Transfers this connection sends (SendFileTo) or receives (offers from
  // the peer): -1 for an unknown guid; else 1, the percentage of the bytes
  // moved so far and kTransferInProgress, kTransferDone or kTransferFailed.
  int GetFileTransferState(const GUID& id, std::string* status, int* percent);
  // 1 for an unknown guid; else stops the transfer (its connection closes,
  // the peer is told, a receiver drops its partial file), forgets it and
  // answers 0.
  int CancelFileTransfer(const GUID& id);
  bool SendNextQueued(const std::string& name);
  // A server's window let its history go (it stopped): what is queued
  // leaves the queues untold, to be queued again from the history at the
  // next start, once. What is in flight is no longer awaited.
  void ForgetQueued();
  void BroadcastUserStatus(const std::string& name, int32_t status);
  void SendUserListTo(const std::string& name);

  // The sync window's handlers, on the user-interface thread.
  void HandleSyncMessage(UINT message, WPARAM wparam, TSyncEvent& event);
  // Any thread: hands an event to the user-interface thread.
  bool PostSync(UINT message, WPARAM wparam, std::unique_ptr<TSyncEvent> event);

  ISIPTerminalNotify* ClientNotify() const { return notify_.get(); }
  ISIPTerminal* ServerTerminal() const { return serverTerminal_.Get(); }
  ISIPTerminal* ClientTerminal() const { return clientTerminal_.Get(); }
  ISIPDialog* ServerDialog() const { return serverDialog_.Get(); }
  TSyncSIPWnd& SyncWindow() { return syncWindow_; }
  const TCodePage& CodePage() const { return codePage_; }
  const std::string& JobName() const { return jobName_; }
  int32_t UserStatus(const std::string& name) const;
  size_t QueuedFor(const std::string& name);

 protected:
  // The stored text of a user from a snapshot of the table: safe on the
  // terminal's threads while the user-interface thread changes the table.
  bool LookupStoredText(const std::string& name, std::string* storedText) const;
  TCallbackGate& Gate() { return gate_; }

 private:
  friend class TClientSIPTerminalNotify;
  using StoredTexts = std::map<std::string, std::string>;

  void BridgeEvent(bool client, ISIPDialog* dialog, int code, void* argument, int extra);
  // Sets startRefusal_ when the code page cannot hold the text; `what`
  // names it, `secret` keeps its characters out of the words.
  bool Refuses(const std::string& what, const std::string& text, bool secret = false);
  // A name in a user list in the code page; the first time it is cut (a
  // name of a users store made before names were checked), a line says so.
  std::string ListedName(const std::string& name);
  std::string LogText(ISIPDialog* dialog, const char* text) const;
  void PublishStoredTexts();
  // Ends what the user's logins opened (ISIPTerminal::EndDialogsOf) and
  // takes him offline; how many dialogs ended.
  int EndLoginsOf(const std::string& name);
  void StopTerminal(ComPtr<ISIPTerminal>& terminal);
  ISIPTerminal* MakeTerminal(const std::string& user, uint16_t port, uint32_t mode);
  std::string HostName() const;
  void AckSerial(int serial);
  void RefusedSerial(int serial, int32_t code);
  void ChatHandled(const std::string& sender);
  // A server's: whether a chat message to `name` has anyone to go to (the
  // job itself, or a user of the job); any thread.
  bool IsAddressee(const std::string& name) const;
  // A server's chat message from `dialog`, judged and on its way to the
  // window, or its refusal (in the record).
  void TakeServerChat(ISIPDialog* dialog, std::unique_ptr<TSyncEvent> event, TSIPMessageRecord& record);
  // The pieces `text` goes in through `dialog` (sender and recipient as
  // the sends write them, empty for the dialog's own): the text whole when
  // it fits, none when not one letter fits.
  std::vector<std::string> Pieces(ISIPDialog* dialog, const std::string& sender, const std::string& recipient,
                                  const std::string& text) const;
  // A server's request to `dialog`'s user (serial) went unanswered and
  // ended his dialog: a relay that did so at his logins in a row is set
  // aside.
  void RequestGivenUp(int serial, ISIPDialog* dialog);
  // A client's dialog to the server ended: every queued message goes unsent.
  void ServerDialogEndedNow(int32_t reason);
  // Every queued message leaves its queue unsent for `why`, or for
  // `unanswered` when it went to the server and no answer came.
  void DropQueued(int32_t why, int32_t unanswered);
  // The in-flight MESSAGE of this serial, when it is still its queue's
  // head: its addressee.
  bool TakeInFlight(int serial, std::string* name);
  // A receiver the terminal started: recorded, and watched to its end,
  // which reaches this connection whatever became of the terminal.
  void KeepTransfer(ISIPDialog* dialog, ISIPFileTransfer* transfer);
  // Under transfersLock_: a new record of `user`'s; the oldest of his
  // ended ones go beyond the bound.
  void AddTransferRecord(const std::string& guid, const std::string& user, ComPtr<ISIPFileTransfer> transfer);
  // `sender`: the offering user, as this side writes his name.
  std::unique_ptr<TSyncEvent> ReceivedFileEvent(const std::string& sender, ISIPFileTransfer* transfer) const;
  // How a receiver's end reaches this connection from the transfer's
  // worker; the connection lets go of it first thing when it goes.
  struct TransferEnds;
  class ReceivedFileWatcher;
  std::shared_ptr<TransferEnds> transferEnds_;

  TSyncSIPWnd syncWindow_;
  std::map<std::string, std::unique_ptr<TInterConnectionUser>> users_;
  // Sent (SendFileTo) and received (offers the terminal accepted) alike,
  // by guid; filled from the terminal's threads too, hence its lock. An
  // ended transfer holds no thread or descriptor, only this record, of
  // which each user keeps the newest kEndedTransfersKept.
  struct TransferRecord {
    ComPtr<ISIPFileTransfer> transfer;
    std::string user;
    uint64_t order = 0;
  };
  std::mutex transfersLock_;
  std::map<std::string, TransferRecord> transfers_;
  uint64_t transferOrder_ = 0;
  TSentFiles sentFiles_;  // under transfersLock_ too
  std::map<std::string, std::vector<TQueuedMessage>> queues_;
  // Serial number of the MESSAGE in flight -> its addressee and message id.
  std::map<int, std::pair<std::string, int32_t>> inFlight_;
  // A server's chat between its terminal and its window, open from its
  // start to its stop.
  TChatIntake chatIntake_;
  std::string jobName_;
  ComPtr<ISIPTerminal> clientTerminal_;
  std::unique_ptr<TClientSIPTerminalNotify> notify_;
  ComPtr<ISIPTerminal> serverTerminal_;
  std::recursive_mutex queueLock_;
  ComPtr<ISIPDialog> serverDialog_;
  bool serverDialogEnded_ = false;
  int32_t serverEndReason_ = 0;
  // What a message that left its queue unsent got through (NotSentParts).
  TMessageParts notSentParts_;
  // A server's: for each user, the relay whose resends went unanswered at
  // his latest logins, in how many of them in a row, and the dialog it
  // ended last (its end does not break the row).
  struct TGivenUp {
    int32_t id = 0;
    int logins = 0;
    ComPtr<ISIPDialog> dialog;
  };
  std::map<std::string, TGivenUp> givenUp_;

  TConnectionSetup setup_;
  TCodePage codePage_;
  std::string startRefusal_;
  std::string fileRefusal_;
  std::set<std::string> cutNamesSaid_;
  TCallbackGate gate_;
  mutable std::mutex storedTextsLock_;
  std::shared_ptr<const StoredTexts> storedTexts_;
};

}  // namespace TSIP
