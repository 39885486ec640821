#pragma once
// What the layer above holds of the SIP terminal: the terminal, its
// dialogs, and the interfaces it implements to hear about them.
//
// Every text passed in or out is bytes in the peer's code page: callers
// convert user text before it reaches a dialog. Chat text the code page
// cannot hold goes as UTF-16 instead (SendUnicodeText).
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/com/com.h"
#include "transport/terminal/socket_pool.h"

namespace TSIP {

class ISIPDialog;
class ISIPTerminal;
class ISIPFileTransfer;

// Event codes of OnTerminalEvent.
enum TerminalEvent : int {
  kEventConfirmed = 10,
  kEventEnded = 11,         // extra: an EndReason
  kEventMessage = 12,       // argument: TSIPMessageRecord*
  kEventMessageAck = 13,    // argument: the MESSAGE transaction's serial number
  kEventNotify = 14,        // argument: const char* body text
  kEventFileBody = 15,      // argument: TSIPFileOffer* or TSIPFileAccept*
  kEventLog = 16,           // argument: const char* text, extra: a LogLineKind
  kEventMessageRefused = 17,  // argument: the MESSAGE transaction's serial number, extra: the code
  // A request of ours whose resends all went unanswered: the dialog ends
  // (kEventEnded follows). Argument: the request's serial number.
  kEventRequestGivenUp = 18,
  kEventAckWithoutInvite = 400,
  kEventUserList = 500,     // argument: TSIPUserList*
  kEventTransferStarts = 501,     // argument: ISIPFileTransfer*; on its worker
  kEventTransferEnded = 502,      // argument: ISIPFileTransfer*, extra: its TransferOutcome
  kEventTransferReceiving = 503,  // argument: ISIPFileTransfer* made for the peer's offer
};

// The extra of a log line (kEventLog, and OnLog of the connection): a
// refusal (a login, a file not offered) is told apart, so that the layer
// above can log it as an error, and a text that went to the peer cut to its
// code page, which it logs as a warning. A terminal's line is in the peer's
// code page, as the names it quotes came; one of the terminal's own about
// this machine (a path) is UTF-8, which kLogLocalText added to its kind says.
enum LogLineKind : int { kLogNote = 0, kLogRefusal = 1, kLogTextCut = 2, kLogLocalText = 0x100 };

enum EndReason : int { kEndBye = 0, kEndSilence = 1, kEndUnknownUser = 2, kEndForbidden = 3 };

// The answer to a chat message a server does not take because its sender
// sends more than the server takes from one user ("503 Service
// unavailable"); the sender drops the message (kEventMessageRefused) rather
// than wait for an acknowledgement, as it does for any final answer but 2xx.
inline constexpr int kChatRefusedCode = 503;
// The answer to a chat message to a name that is neither the server's job
// nor a user of the job ("404 Not found"): nobody could ever receive it.
inline constexpr int kChatUnknownAddresseeCode = 404;
// "513 Message Too Large": a server of an earlier build answered it to a
// chat message whose relay would not fit one datagram; the sender drops the
// message. Nothing is answered 513 for its size now: a longer text goes in
// pieces.
inline constexpr int kMessageTooLargeCode = 513;
// A chat message its listener did not take: it gets no answer at all, so
// its sender never counts it as relayed (a stopping server keeps nothing).
inline constexpr int kChatNotTaken = -1;
// A chat message its listener answers later, from any thread
// (ISIPTerminal::AnswerChat): a server that keeps its chat on disk answers
// once the disk holds it, and its terminal goes on meanwhile. A repeat of the
// message while its answer waits is neither taken again nor answered.
inline constexpr int kChatAnswerLater = -2;
// The answer to a chat message whose text no server takes ("400 Bad
// request"): it holds a NUL character.
inline constexpr int kChatBadTextCode = 400;
// The answer to a chat message from a user the server's table no longer
// holds ("403 Forbidden"): his right went as the message came.
inline constexpr int kChatForbiddenCode = 403;
// The answer to a chat message that is no text a client reads ("415
// Unsupported media type"): of another type than "text", or of a text
// subtype other than "ascii" and "unicode", which would be kept empty.
inline constexpr int kChatUnsupportedMediaCode = 415;
// The most a receiver takes in one datagram: a longer message never arrives.
// What this side writes is kMaxSentDatagram (sip_message.h) at most.
inline constexpr size_t kDatagramBytes = 4096;
// The extension header in which a server's relay of chat names the message
// (SendRelayedText), so that an addressee that gets it again in a later
// dialog (its answer to the last send was lost) knows it. A name no header
// of the table takes; its value is at most kRelayIdMaxBytes of letters,
// digits and '.', '-' (never a ',', which would split it). A message that
// goes in pieces names each by the message's id, its number and their
// count ("ID-2-5"), so that each piece is shown once.
inline constexpr const char* kRelayIdHeader = "Relay-Id";
inline constexpr size_t kRelayIdMaxBytes = 56;
// Whether `id` may go in the header.
bool IsRelayId(const std::string& id);

// The argument of a chat message event; lives during the call only.
struct TSIPMessageRecord {
  std::string contentType;
  std::string contentSubtype;
  std::string recipient;
  std::string sender;
  std::string text;
  // Set by a server's listener that does not take the message: the code
  // it is answered with instead of 200 (kChatRefusedCode,
  // kChatUnknownAddresseeCode, kChatBadTextCode,
  // kChatForbiddenCode, kChatUnsupportedMediaCode), with `why` in words for
  // the log; or kChatNotTaken,
  // no answer at all, for what it cannot keep; or kChatAnswerLater. A
  // message no listener heard is not answered either.
  int refusal = 0;
  std::string why;
  // The server's name for the message it relays (kRelayIdHeader); empty
  // when the MESSAGE carries none.
  std::string relayId;
  // The terminal's name for the message, which a listener that answers it
  // later (kChatAnswerLater) hands to AnswerChat.
  int ticket = 0;
};

class ISIPSecurityC {
 public:
  // Writes the user's password, zero-terminated, into a 128-byte buffer;
  // nonzero when the user is known. Called on the terminal's loop thread.
  virtual int GetUserPassword(const char* user, char* password) = 0;

 protected:
  ~ISIPSecurityC() = default;
};

class ISIPTerminalNotify : public ISIPSecurityC {
 public:
  // Called on transport threads; the answer matters only from a dialog's
  // event sink (0: let the terminal's notify see it too).
  virtual int OnTerminalEvent(ISIPDialog* dialog, int code, void* argument, int extra) = 0;

 protected:
  ~ISIPTerminalNotify() = default;
};

class TSIPMethodBody;
class ISIPMethodHandler : public IUnknown {
 public:
  virtual int Execute(ISIPDialog* dialog, TSIPMethodBody* body) = 0;
};

struct TSIPUserEntry {
  std::string name;
  int32_t status = 0;
};

struct TSIPFileListInfo {
  std::string guid;
  std::string comment;
  int32_t size = 0;
};

class ISIPDialog : public IUnknown {
 public:
  // Chat text in a MESSAGE; the answer is the transaction's serial number,
  // which the acknowledgement (event 13) carries, or 0 when nothing went
  // out. Only the 2xx of that MESSAGE acknowledges it.
  virtual int SendText(const char* text, const char* senderUser) = 0;
  virtual int SendTextTo(const char* recipientUser, const char* text) = 0;
  // The same for chat text the peer's code page cannot hold: `utf16` is
  // the text in UTF-16 (TCodePage::ToUtf16), sent as subtype "unicode",
  // which receivers read as UTF-16. A sender or recipient user, when given,
  // replaces the From or To user as in SendText and SendTextTo.
  virtual int SendUnicodeText(const std::string& utf16, const char* senderUser, const char* recipientUser) = 0;
  // A server's relay of chat from `senderUser`: `body` in the code page
  // (subtype "ascii") or as UTF-16 (subtype "unicode"), the message named by
  // `relayId` in the header kRelayIdHeader (no header when it is empty or
  // no relay id, IsRelayId). Answered as SendText.
  virtual int SendRelayedText(const std::string& body, const char* subtype, const char* senderUser,
                              const std::string& relayId) = 0;
  // How many bytes of text a MESSAGE of this dialog carries in one datagram
  // (kMaxSentDatagram): its headers as the sends above write them with these
  // users (null: the dialog's own) and subtype, its sequence number at its
  // widest, and a relay id at its longest (a client's message goes on to
  // its addressee in a relay that names it). 0 or less when not even an
  // empty one would fit.
  virtual int MessageRoom(const char* senderUser, const char* recipientUser, const char* subtype) = 0;
  // Whether the request a send of this dialog answered with `serial` went
  // to the peer (once at least): false for one that waited for its turn
  // and never went (the dialog ended first).
  virtual bool RequestWent(int serial) = 0;
  virtual void Bye() = 0;
  virtual const char* GetRemoteAddress() = 0;
  virtual const char* GetLocalAddress() = 0;
  virtual std::string GetRemoteUser() = 0;
  virtual std::string GetLocalUser() = 0;
  virtual std::string GetRemoteHost() = 0;
  virtual std::string GetLocalHost() = 0;
  virtual std::string GetLocalTag() = 0;
  virtual std::string GetRemoteTag() = 0;
  virtual std::string GetPassword() = 0;
  virtual ISIPTerminal* GetTerminal() = 0;
  virtual void SetEventSink(ISIPTerminalNotify* sink) = 0;
  // The sink, or the terminal's notify when the dialog has none.
  virtual ISIPTerminalNotify* GetEventSink() = 0;
  virtual void SetUserObject(IUnknown* object) = 0;
  virtual IUnknown* GetUserObject() = 0;
  virtual void SetValue1(uint32_t value) = 0;
  virtual uint32_t GetValue1() = 0;
  virtual void SetValue2(uint32_t value) = 0;
  virtual uint32_t GetValue2() = 0;
  virtual TSIPFileListInfo GetFileListInfo() = 0;
  virtual void SetFileListInfo(const TSIPFileListInfo& info) = 0;
  // Offers the file to the peer; the sending transfer with a reference for
  // the caller, or null when the file cannot be read. The dialog keeps its
  // own reference until it ends. The flag is not used. A comment (in the
  // peer's code page) too long for the offer to fit kMaxSentDatagram goes
  // cut between letters, and a log line (kLogTextCut) says so.
  virtual ISIPFileTransfer* SendFile(const char* guid, const char* path, const char* comment, int flag) = 0;
  // The list in as many NOTIFYs as it takes, each of whole entries and
  // within kMaxSentDatagram; the serial of the last, 0 when none went.
  virtual int SendUserList(const TSIPUserEntry* entries, int count) = 0;
  virtual int SendFileList(const TSIPFileListInfo& info) = 0;
  virtual int SendReadyToReceive() = 0;
  virtual int SendNotify(const char* xmlText) = 0;
  virtual void SetSignal() = 0;
  virtual void ResetSignal() = 0;
  virtual uint32_t WaitSignal(uint32_t milliseconds) = 0;
};

struct TSIPPeerStats {
  uint32_t messages = 0;
  uint32_t finished = 0;
  uint32_t retransmissions = 0;
  uint32_t unused = 0;
  uint64_t lastSent = 0;
  uint64_t lastReceived = 0;
  uint64_t totalResponseMs = 0;
};

class ISIPTerminal : public IUnknown {
 public:
  // A new outgoing dialog with one reference for the caller.
  virtual ISIPDialog* Invite(const char* remoteUri, const char* password, const char* hostAndPort) = 0;
  virtual void SetNotify(ISIPTerminalNotify* notify) = 0;
  virtual void ClearNotify() = 0;
  virtual ISIPTerminalNotify* GetNotify() = 0;
  virtual void GetCounts(int* dialogs, int* transactions) = 0;
  virtual void SetOption(const char* name, const char* value) = 0;
  virtual std::string GetOption(const char* name) = 0;
  virtual void RegisterMethod(const char* name, ISIPMethodHandler* handler) = 0;
  virtual const char* Dump(int what) = 0;
  virtual ISIPSocketPool* GetSocketPool() = 0;
  virtual TSIPPeerStats* GetPeerStats(const char* host) = 0;
  // One reference for the caller, or null.
  virtual ISIPDialog* FindDialogByLocalTag(const char* tag) = 0;
  virtual int AverageLoopTime() = 0;
  virtual bool IsServer() = 0;
  virtual void UnregisterMethod(const char* name) = 0;
  // The port the UDP socket is bound to.
  virtual uint16_t LocalPort() = 0;
  // The port of a server's file listener; 0 when it has none.
  virtual uint16_t FilePort() = 0;
  // One pass of the loop: timers, then at most one received datagram. The
  // loop thread calls it every millisecond; a terminal made without the
  // thread is driven by its owner.
  virtual void RunLoopPass() = 0;
  // Waits up to `milliseconds` until every datagram queued went out (a
  // terminal about to go lets its last BYEs leave first); true when they did.
  virtual bool WaitSent(uint32_t milliseconds) = 0;
  // The answer to a chat message whose listener said kChatAnswerLater, by
  // its record's ticket, from any thread: 200, a refusal's code (logged with
  // `why`, in the peer's code page), or kChatNotTaken for none at all. The
  // loop's next pass sends it (or SendChatAnswers); one for a message that
  // is gone (its dialog's transactions forgotten) is let go.
  virtual void AnswerChat(int ticket, int code, const std::string& why) = 0;
  // Sends the answers handed to AnswerChat so far, now, on the calling
  // thread (a server about to end its dialogs lets them go first).
  virtual void SendChatAnswers() = 0;
  // A server's user whose password changed, or who may no longer use the
  // server: every dialog he logged in ends with BYE, at once, whichever
  // machine it came from, and his connections at the file port close (each
  // transfer of his stops, its worker removing a part he sent; a login of
  // his that has not bound a transfer yet is closed). `user` is in the
  // peer's code page, as his logins name him. Any thread; it waits for no
  // transfer. How many dialogs ended.
  virtual int EndDialogsOf(const char* user) = 0;
  // A server's user who may no longer use the server (removed): the
  // addresses he logged in from are no longer a user's, for the loop's
  // turns and the login limiter alike, nor kept in the usual addresses'
  // file, unless another user logged in from there too (one office's
  // address, many users). `user` as for EndDialogsOf; any thread.
  virtual void ForgetUser(const char* user) = 0;
};

enum TerminalMode : uint32_t { kModeNoKeepAlive = 4, kModeClient = 8 };

struct TSIPTerminalCreation {
  std::string localUri;  // "sip:user@host:port"; port 0 binds a free port
  uint32_t mode = 0;
  // Seams: the address the socket binds, whether a loop thread drives the
  // terminal, and a filter that may drop outgoing datagrams (false drops).
  std::string bindAddress = "0.0.0.0";
  bool loopThread = true;
  std::function<bool(const char* datagram, size_t length)> sendFilter;
  // Options in force from the start: the file port's listener opens in the
  // constructor, from "FilePort" ("0" binds a free port).
  std::map<std::string, std::string> options;
};

// The terminal with one reference for the caller, or null when its UDP
// socket could not be made (the port is taken).
ISIPTerminal* CreateSIPTerminal(const TSIPTerminalCreation& creation);

}  // namespace TSIP
