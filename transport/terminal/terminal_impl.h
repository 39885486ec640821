#pragma once
// The terminal's own objects: the terminal, its dialogs and transactions.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/files/file_port_listener.h"
#include "transport/files/file_transfer.h"
#include "transport/message/digest_headers.h"
#include "transport/message/keyed_nonces.h"
#include "transport/message/login_limiter.h"
#include "transport/message/refusal_log.h"
#include "transport/message/sip_message.h"
#include "transport/terminal/chat_pace.h"
#include "transport/terminal/datagram_turns.h"
#include "transport/terminal/kept_answers.h"
#include "transport/terminal/kept_logins.h"
#include "transport/terminal/sip_terminal.h"
#include "transport/terminal/socket_pool.h"
#include "transport/terminal/terminal_tables.h"

namespace TSIP {

class TSIPTerminal;
class TSIPDialog;
struct TSIPFileOffer;
struct TSIPFileAccept;

enum DialogRole : int { kRoleNone = 0, kRoleInviter = 1, kRoleInvited = 2 };

// Transaction event codes.
enum TxEvent : int {
  kTxTimer = 0, kTxInvite = 10, kTxAck = 11, kTxRequest = 12, kTx1xx = 13, kTx2xx = 14, kTxFinal = 15,
  kTxSendInvite = 16, kTxSendAck = 18, kTxSendRequest = 19, kTxUnusable = 24,
};

// The terminal's lock, with the datagrams its holders hand to the socket.
// A send is a system call that also wakes the receiver: made under the lock,
// it kept the terminal's other thread (the loop or the window's) waiting.
// Datagrams are queued under the lock in the order they were printed and
// leave, in that order, when a holder lets go: one thread at a time sends
// what is queued, so a later request of a dialog never overtakes an earlier
// one (the peer refuses a request whose CSeq is below the last it took).
class TTerminalLock {
 public:
  void lock() {
    mutex_.lock();
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock();
  // Only the holder ever wrote its own id here.
  bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Queues one datagram; it leaves once the calling thread let go of the
  // lock (at once when it does not hold it).
  void Send(ISIPSocket* socket, const char* data, size_t length, const sockaddr_in& to);
  // Sends what is queued unless another thread is doing so.
  void Flush();

 private:
  struct Datagram {
    ComPtr<ISIPSocket> socket;
    std::string bytes;
    sockaddr_in to{};
  };
  std::recursive_mutex mutex_;
  int depth_ = 0;  // changed by the holder only
  std::atomic<std::thread::id> owner_{};
  std::mutex outMutex_;
  std::vector<Datagram> outbox_;
  bool flushing_ = false;
};

// Transfer workers reach a dialog's sink through this gate, which the
// terminal closes first thing when it goes: a callout under way finishes
// before the terminal is taken apart, and none starts after.
class TCalloutGate {
 public:
  template <class Call>
  void Run(Call&& call) {
    std::shared_lock lock(mutex_);
    if (open_) call();
  }
  void Close() {
    std::unique_lock lock(mutex_);
    open_ = false;
  }

 private:
  std::shared_mutex mutex_;
  bool open_ = true;
};

// What a dialog knows of its terminal. A dialog may outlive its terminal:
// the layer above holds it, an event about it waits in a window's queue, a
// transfer links to it. The terminal clears the link first thing when it
// goes, for every dialog it ever made at once (the ended ones and those its
// list let go included); a call from outside takes a counted reference
// under the link's lock (TSIPDialog::HoldTerminal), so the terminal cannot
// go while the call uses it, and one that finds it going reaches nothing.
struct TTerminalLink {
  std::mutex mutex;
  std::atomic<TSIPTerminal*> terminal{nullptr};
};

class TSIPTransaction {
 public:
  TSIPTransaction(TSIPTerminal* terminal, TSIPDialog* dialog, int kind, TSIPMessage* message);
  void Feed(int event, TSIPMessage* message);
  bool Completed() const;
  bool Terminated() const;
  void Terminate();
  // A server's INVITE answered 200 whose dialog still waits for the ACK
  // (login_ack.cpp): it resends the 200 until the ACK comes.
  bool AwaitsAck() const;
  // A chat message whose listener answers it later (kChatAnswerLater): its
  // request stays for the answer, and the transaction is not forgotten
  // while it waits. The answer, once it came (kChatNotTaken: none).
  void AnswerChat(int code);
  bool answerWaits = false;
  // Resends the 200 when its time came, or gives up: ends the dialog with
  // BYE, saying so, and terminates.
  void AwaitAck(uint64_t now);
  static constexpr uint64_t kResendMs = 1500;
  static constexpr int kAckResends = 10;

  uint64_t start = 0, lastSend = 0, lastMessage = 0, lastEvent = 0;
  size_t lastSentBytes = 0;  // the length of the message it sent last
  uint64_t queuedDue = 0;  // its deadline in the terminal's table; 0 when none
  uint64_t loginWaiter = 0;   // its number with the login limiter while its check waits
  uint64_t loginRetryAt = 0;  // and when to ask the limiter again
  uint64_t loginHeard = 0;    // when its INVITE came again last, while its check waited
  int serial = 0;
  int state = 0;
  int kind = 0;
  int retransmissions = 0;
  int okResends = 0;  // of the 200 awaiting its ACK, on the retransmission clock
  TSIPTerminal* terminal;
  ComPtr<TSIPDialog> dialog;
  std::string branch;
  std::string callId;
  std::string method;  // the request's; a non-INVITE transaction lets its request go once answered
  ComPtr<TSIPMessage> request, response, ack;

 private:
  void Send(TSIPMessage* message, bool retransmission);
  void AnswerDigest();
  // Answers 403 and ends the dialog: a login that can never succeed,
  // refused before any password was checked (it counts against nobody).
  void RefuseLogin(const std::string& why);
  void AnswerAck(TSIPMessage* ackMessage);
  void AnswerRequest();
  void Respond(TSIPMessage* request, int code);
  void Respond401(const TSIPWWWAuthenticate& challenge);
  // The answer just sent is kept with the dialog for the request's resends.
  void KeepAnswer();
};

class TSIPDialog final : public ISIPDialog {
 public:
  TSIPDialog(TSIPTerminal* terminal, int role);

  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  int SendText(const char* text, const char* senderUser) override;
  int SendTextTo(const char* recipientUser, const char* text) override;
  int SendUnicodeText(const std::string& utf16, const char* senderUser, const char* recipientUser) override;
  int SendRelayedText(const std::string& body, const char* subtype, const char* senderUser,
                      const std::string& relayId) override;
  int MessageRoom(const char* senderUser, const char* recipientUser, const char* subtype) override;
  bool RequestWent(int serial) override;
  void Bye() override;
  const char* GetRemoteAddress() override;
  const char* GetLocalAddress() override;
  std::string GetRemoteUser() override { return remote.address.user.str(); }
  std::string GetLocalUser() override { return local.address.user.str(); }
  std::string GetRemoteHost() override { return remote.address.host.str(); }
  std::string GetLocalHost() override { return local.address.host.str(); }
  std::string GetLocalTag() override { return localTag; }
  std::string GetRemoteTag() override { return remoteTag; }
  std::string GetPassword() override { return password; }
  ISIPTerminal* GetTerminal() override;
  void SetEventSink(ISIPTerminalNotify* sink) override { eventSink = sink; }
  ISIPTerminalNotify* GetEventSink() override;
  void SetUserObject(IUnknown* object) override { userObject = object; }
  IUnknown* GetUserObject() override { return userObject.Get(); }
  void SetValue1(uint32_t value) override { value1 = value; }
  uint32_t GetValue1() override { return value1; }
  void SetValue2(uint32_t value) override { value2 = value; }
  uint32_t GetValue2() override { return value2; }
  TSIPFileListInfo GetFileListInfo() override { return fileList; }
  void SetFileListInfo(const TSIPFileListInfo& info) override { fileList = info; }
  ISIPFileTransfer* SendFile(const char* guid, const char* path, const char* comment, int flag) override;
  int SendUserList(const TSIPUserEntry* entries, int count) override;
  int SendFileList(const TSIPFileListInfo& info) override;
  int SendReadyToReceive() override;
  int SendNotify(const char* xmlText) override;
  void SetSignal() override;
  void ResetSignal() override;
  uint32_t WaitSignal(uint32_t milliseconds) override;

  // Terminal side (under the terminal's lock, or holding the terminal).
  // The terminal, for its own passes and for a caller that holds it; null
  // once it went.
  TSIPTerminal* Terminal() const { return link_->terminal.load(); }
  // A caller from outside the terminal (the layer above, a transfer's
  // worker): the terminal with a reference for the call, or null when it
  // is gone or going.
  ComPtr<TSIPTerminal> HoldTerminal();
  ComPtr<TSIPMessage> NewRequest(const char* method);
  // Starts a transaction that sends the request; its serial number.
  int StartRequest(TSIPMessage* request, int kind);
  void End(int reason);
  bool Confirmed() const { return state == 3 || state == 8; }
  bool Ended() const { return state == 4 || state == 9; }
  bool Early() const { return !Confirmed() && !Ended(); }
  // A peer that opened this dialog and whose credentials were not accepted
  // on it (yet, or ever): nothing it sends is acted on or kept beyond a
  // fixed bound.
  bool Stranger() const { return role == kRoleInvited && !authenticated; }
  void SetRemoteTag(const std::string& tag);
  // Prints and queues a message to the peer's address.
  void SendMessage(TSIPMessage* message);
  // The receiving side of an offer: a transfer and the acceptance.
  void AcceptOffer(const TSIPFileOffer& offer);
  // An acceptance for one of this dialog's offers starts its data phase.
  void OnAcceptance(const TSIPFileAccept& acceptance);
  // The peer cancelled a transfer of this dialog.
  void OnCancel(const std::string& guid);
  // Lets go of the dialog's transfers (the dialog ended, or its terminal is
  // going): each holds the dialog through its link, so this ends the cycle.
  void DropTransfers();

  TSIPCallId callId;
  std::string localTag, remoteTag;
  int localCSeq = 0;
  long long lastRemoteCSeq = 0;
  TSIPFromTo remote, local;
  TSIPWWWAuthenticate challenge;
  bool hasChallenge = false;
  std::string password;
  std::string fileNonce;
  int role;
  int state = 0;
  uint64_t created = 0, keepAlive = 0, lastTraffic = 0;
  bool authenticated = false;  // the peer's credentials were accepted on it
  bool hasPeer = false;
  sockaddr_in peer{};  // every datagram of the dialog goes here
  std::shared_ptr<TTerminalLink> link_;
  uint64_t indexOrder = 0;  // its place in the terminal's tag index; 0 when not listed
  // Its requests answered and kept for their retransmissions, oldest
  // first (serial, bytes of the response), and those bytes summed.
  std::deque<std::pair<int, size_t>> answered;
  size_t answeredBytes = 0;
  // The answers to the peer's requests, for 32 s: a resend finds its
  // answer after its transaction was forgotten (its first answer and the
  // resends after it may all have been lost; a challenge as well as the
  // answer to a chat), and one of a request below the latest that the
  // dialog never took finds none.
  TKeptAnswers keptAnswers;
  // One request of ours in flight (request_turns.cpp): the serial of the
  // one sent and not yet answered (0: none), and those made meanwhile, in
  // order, waiting for their turn.
  int inFlight = 0;
  std::deque<std::pair<int, size_t>> held;  // serial, printed bytes
  size_t heldBytes = 0;
  bool heldFullSaid = false;  // the bound's line, once until the queue empties
  bool oversizeSaid = false;  // a request too long to send was said, once a dialog
  // The serial of the latest request that went (not an INVITE or BYE): the
  // requests go in the order they were made, so every one of the dialog's
  // up to it went too.
  int lastWent = 0;
  bool Busy() const { return inFlight != 0 || !held.empty(); }
  // The client's side of the login's ACK (login_ack.cpp): the ACK, sent
  // again to every 2xx to its INVITE; how many such 2xx came, and when the
  // first and the last did; whether the server sent a request of its own;
  // whether this side said BYE.
  ComPtr<TSIPMessage> ack;
  int invite2xx = 0;
  uint64_t firstInvite2xx = 0, lastInvite2xx = 0;
  bool peerRequested = false;
  bool saidBye = false;

 private:
  ~TSIPDialog() = default;
  int SendMessageRequest(const std::string& body, const char* subtype, const char* sender, const char* recipient,
                         const std::string& relayId = {});
  // A request of the dialog with this sequence number, its parties and
  // content type as a chat MESSAGE's, and its relay id when one is given.
  ComPtr<TSIPMessage> BuildRequest(const char* method, int cseq);
  ComPtr<TSIPMessage> ChatRequest(int cseq, const char* subtype, const char* sender, const char* recipient,
                                  const std::string& relayId = {});
  // The length of a NOTIFY of this dialog with `body`, its sequence number
  // at its widest (under the terminal's lock).
  size_t NotifyBytes(const std::string& body);

  std::atomic<ULONG> refs_{1};
  std::atomic<ISIPTerminalNotify*> eventSink{nullptr};
  ComPtr<IUnknown> userObject;
  uint32_t value1 = 0, value2 = 0;
  TSIPFileListInfo fileList;
  std::mutex signalMutex_;
  std::condition_variable signalCv_;
  bool signalled_ = false;
  std::string printed_;
  std::mutex transfersMutex_;
  std::vector<ComPtr<TSIPFileTransfer>> transfers_;
};

class TSIPTerminal final : public ISIPTerminal, public ISIPTextSink {
 public:
  explicit TSIPTerminal(const TSIPTerminalCreation& creation);
  bool Ready() const { return bool(udp_); }

  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  ISIPDialog* Invite(const char* remoteUri, const char* password, const char* hostAndPort) override;
  // Returns once no file-port password lookup is in the notify it replaces.
  void SetNotify(ISIPTerminalNotify* notify) override;
  void ClearNotify() override { SetNotify(nullptr); }
  ISIPTerminalNotify* GetNotify() override { return notify_; }
  void GetCounts(int* dialogs, int* transactions) override;
  void SetOption(const char* name, const char* value) override;
  std::string GetOption(const char* name) override;
  void RegisterMethod(const char* name, ISIPMethodHandler* handler) override;
  const char* Dump(int what) override;
  ISIPSocketPool* GetSocketPool() override { return pool_.Get(); }
  TSIPPeerStats* GetPeerStats(const char* host) override;
  ISIPDialog* FindDialogByLocalTag(const char* tag) override;
  int AverageLoopTime() override;
  bool IsServer() override { return (mode_ & kModeClient) == 0; }
  void UnregisterMethod(const char* name) override;
  uint16_t LocalPort() override { return port_; }
  uint16_t FilePort() override { return fileListener_ ? fileListener_->Port() : 0; }
  void RunLoopPass() override;
  bool WaitSent(uint32_t milliseconds) override;
  void AnswerChat(int ticket, int code, const std::string& why) override;
  void SendChatAnswers() override;
  int EndDialogsOf(const char* user) override;  // user_ends.cpp
  void ForgetUser(const char* user) override;    // user_ends.cpp

  void OnText(const char* text) override { Deliver(nullptr, kEventLog, const_cast<char*>(text), 0); }

  // For dialogs and transactions. False when no listener heard the event
  // (the terminal's notify was taken away and the dialog has no sink).
  bool Deliver(TSIPDialog* dialog, int code, void* argument, int extra);
  // Prints and sends a message of the dialog; its length (0: not sent).
  size_t Send(TSIPDialog* dialog, TSIPMessage* message, bool retransmission);
  // A request of the dialog was answered: its transaction keeps the
  // response for the request's retransmissions until it is forgotten. A
  // dialog's answered transactions keep kAnsweredBytesPerDialog of
  // responses at most; beyond it the oldest are forgotten early, so that a
  // peer answered as fast as it sends, with a From as long as a datagram
  // allows, makes the server hold no more than that for it.
  void KeepAnswered(TSIPTransaction* transaction);
  static constexpr size_t kAnsweredBytesPerDialog = 1024 * 1024;
  // An answer sent to a request of the dialog's peer stays with the dialog
  // for the request's resends (TKeptAnswers).
  void KeepAnswer(TSIPDialog* dialog, TSIPMessage* answer);
  TSIPTransaction* StartTransaction(int kind, TSIPMessage* message, int event, TSIPDialog* dialog);
  // A request of ours in the dialog (request_turns.cpp): sent at once when
  // none is in flight (an INVITE or a BYE always), else made and held
  // until the ones before it are done; its transaction's serial. What a
  // dialog holds is kHeldBytesPerDialog at most (printed): a peer that
  // asks for requests faster than it answers them (a Cancel for each of a
  // flood of offers) gets no more; such a request is not sent (0), and a
  // line says so once.
  int StartDialogRequest(TSIPDialog* dialog, TSIPMessage* request, int kind);
  static constexpr size_t kHeldBytesPerDialog = 1024 * 1024;
  // The transaction of ours was answered or ran out of resends: the next
  // held one of its dialog goes.
  void RequestDone(TSIPTransaction* done);
  // A request of ours whose resends all went unanswered ends its dialog:
  // the log says which and why, and the listener hears which request it
  // was (kEventRequestGivenUp), before the dialog's end (given_up.cpp).
  void SayGivenUp(const TSIPTransaction& given);
  // How long an unanswered request of ours waits before it goes again:
  // 1.5 s, shorter by the option "RequestResendMs" (a test's seam).
  uint64_t ResendMs() const { return resendMs_; }
  // The dialog ended: what it held never goes.
  void DropHeldRequests(TSIPDialog* dialog);
  // The client's side of the login's ACK (login_ack.cpp): a 2xx to the
  // dialog's INVITE came; the ACK sent again; a dialog ending that the
  // server never took says so.
  void InviteAnswered(TSIPDialog* dialog, const TSIPMessage& response);
  void AckAgain(TSIPDialog* dialog);
  void SayLoginNotTaken(TSIPDialog* dialog, int reason);
  TSIPTransaction* FindTransaction(const char* method, const std::string& callId);
  // A listed dialog's remote tag changed (under the terminal's lock).
  void RemoteTagChanged(TSIPDialog* dialog, const std::string& before) { dialogTags_.RemoteTagChanged(dialog, before); }
  std::string NewBranchText();
  const TSIPFromTo& LocalParty() const { return local_; }
  uint32_t Mode() const { return mode_; }
  TTerminalLock& Lock() { return mutex_; }
  // Dialogs of peers that have not logged in: at most this many, and at
  // most half of them from one address (well above the logins a busy
  // office opens at once from one machine). An early dialog lives 30 s
  // from its creation whatever it sends; when the table is full, the
  // oldest gives way to a new INVITE. Its challenge outlives it (see
  // NewChallenge), and so does its check's turn (keptLogins_).
  static constexpr size_t kMaxEarlyDialogs = 256;
  static constexpr size_t kMaxEarlyDialogsPerAddress = 128;
  static constexpr uint64_t kEarlyDialogLifeMs = 30000;
  // Dialogs one user holds at once; a login beyond it ends the oldest.
  static constexpr size_t kMaxDialogsPerUser = 4;
  // Hosts the statistics keep apart; later ones share one record.
  static constexpr size_t kMaxPeerStats = 1024;
  // The challenge of an early dialog. Its nonce is made for the dialog's
  // peer (address and port), Call-ID, tags and user, with the time, under
  // the terminal's key: credentials that come back for it within an early
  // dialog's life find the dialog again even when newer INVITEs pushed it
  // out meanwhile, so no flood can take a slow client's challenge away.
  TSIPWWWAuthenticate NewChallenge(const TSIPDialog& dialog);
  // Logins of `user` from the dialog's peer address: whether the INVITE's
  // check may run now (the login limiter, shared with the file port), and
  // a checked one that failed (counted, and logged with the address and
  // `note` after it, within the refusal log's bound).
  bool MayCheckLogin(TSIPTransaction* invite, const std::string& user, uint64_t now);
  // A new request of the dialog, before a transaction is made for it: a
  // server's chat message beyond its sender's pace is answered
  // kChatRefusedCode at once (false), with no transaction.
  bool PaceChat(TSIPDialog* dialog, const TSIPMessage& request, uint64_t now);
  // A chat message that came in the dialog, handed to the listeners: the
  // code to answer it with (200, a refusal's code, or kChatNotTaken: no
  // answer, when nobody took it).
  int TakeChat(TSIPDialog* dialog, TSIPMessageRecord& record);
  // The first refusal of a user's burst is logged, with its code and why.
  void ChatRefused(TSIPDialog* dialog, int code, const std::string& why, uint64_t now);
  // The chat answers handed over (AnswerChat) go to their transactions
  // (under the lock).
  void SendChatAnswersLocked(uint64_t now);
  // `known` when the user is one of ours (a wrong password).
  void LoginFailed(TSIPDialog* dialog, const std::string& user, bool known, const std::string& line,
                   const std::string& note, uint64_t now);
  // A login refused before any check: logged within the bound, not counted.
  void LoginRefused(TSIPDialog* dialog, const std::string& line, uint64_t now);
  // A file offer of a logged-in user refused: logged within the bound.
  // `line` is this machine's text (it may name FileTmp).
  void OfferRefused(in_addr_t address, const std::string& line);
  // A checked login that succeeded: its address becomes one of the user's own.
  void LoginSucceeded(TSIPDialog* dialog, const std::string& user, uint64_t now) {
    loginLimiter_.Succeeded(dialog->peer.sin_addr.s_addr, user, now);
  }
  // A login check that must wait for its turn with the limiter.
  void DeferLogin(TSIPTransaction* transaction);
  // An accepted login may push the user's oldest dialog out.
  void LimitDialogsOfUser(TSIPDialog* newest);
  // A final response of one of the dialog's transactions, for the statistics.
  void CountFinished(TSIPDialog* dialog, uint64_t elapsedMs);
  const std::shared_ptr<TCalloutGate>& Callouts() const { return callouts_; }
  // What names this terminal's file port to its transfers and listener:
  // the terminal's address as an ISIPTerminal, as its owners hold it.
  const void* FilePortKey() const { return static_cast<const ISIPTerminal*>(this); }
  // What its dialogs hold of it (TTerminalLink).
  const std::shared_ptr<TTerminalLink>& Link() const { return link_; }
  // A reference unless the last one went (the terminal is going): the
  // loop's pass and a dialog's caller (under the link's lock) take it so.
  bool TryAddRef();

 private:
  ~TSIPTerminal();
  void LoopMain();
  void DialogUpkeep(uint64_t now);
  void TransactionUpkeep(uint64_t now);
  void KeepAlive(uint64_t now);
  // Handles one queued datagram; false when none was queued.
  bool Receive(uint64_t now);
  static constexpr int kMoreDatagramsPerPass = 31;
  // Moves the datagrams the socket holds to the queues below.
  void TakeDatagrams(uint64_t now);
  void HandleDatagram(TSIPMessage* message, const sockaddr_in& source, uint64_t now);
  // Ends the oldest early dialog of the address, or the oldest of all, when
  // a new one would not fit.
  void MakeRoomForEarlyDialog(const sockaddr_in& source);
  // A new dialog whose INVITE answers a challenge of ours made for it takes
  // up where its pushed-out predecessor was (tag, challenge, age).
  void ResumeChallengedDialog(TSIPDialog* dialog, const TSIPMessage& invite, uint64_t now);
  // The answer to a stranger's request, sent without a transaction.
  void AnswerStranger(TSIPDialog* dialog, TSIPMessage* request);
  // A request below the dialog's last CSeq that the dialog never took is
  // out of order: 500, without a transaction; an ACK or CANCEL none.
  void AnswerOutOfOrder(TSIPDialog* dialog, TSIPMessage* request);
  void RetryDeferredLogins(uint64_t now);
  // A deferred login whose transaction went with its dialog keeps its
  // check's turn (keptLogins_) while its client may send its INVITE again.
  struct DeferredLogin;
  void KeepDeferredLogin(const DeferredLogin& deferred);
  static constexpr uint64_t kLoginRetryMs = 10;
  // A login whose check waits and whose client has not sent its INVITE
  // again for this long (its clients send it again each 1.5 s) has
  // given up: its check leaves the limiter, so that those still waiting
  // share the turns, and takes a new place if the INVITE comes again.
  static constexpr uint64_t kLoginPatienceMs = 2000;
  // The usual addresses of a server's users, kept in the file the option
  // "UsualAddresses" names (none: not kept): read when the terminal is
  // made, written when they changed, at most once in kUsualKeepMs, and
  // when the terminal ends; what is there and is not read is not written.
  void LoadUsualAddresses();
  void KeepUsualAddresses(uint64_t now, bool ending);
  static constexpr uint64_t kUsualKeepMs = 5000;
  // A refused line from `address` (network order), the bounds it made wait
  // and a note of the transport's own, written unless the refusal log's
  // bound holds them back; `source` says whether it was refused after a
  // password was checked (the address is the peer's own), and whether that
  // was a wrong password. `lineText` kLogLocalText: `line` is this
  // machine's text (UTF-8), not the peer's code page.
  void LogRefusal(in_addr_t address, const std::string& line, const std::vector<std::string>& slowed,
                  const std::string& note, uint64_t now, TRefusalLog::Source source = TRefusalLog::kUnchecked,
                  int lineText = 0);
  // The lines saying which bounds a failed login made wait.
  static std::vector<std::string> SlowedLines(const TLoginLimiter::Slowed& slowed, in_addr_t address,
                                              const std::string& user);
  // A line of the file port's logins refused (on the listener's thread).
  void FilePortRefused(in_addr_t address, const std::string& user, const std::string& why, bool checked);
  // The statistics of the dialog's host, or null for a stranger (under
  // statsMutex_).
  TSIPPeerStats* StatsOf(const TSIPDialog& dialog);
  TSIPPeerStats& StatsOfHost(const std::string& host);
  void OpenFileListener(const std::string& address);
  bool FilePortPassword(const std::string& user, std::string& password);
  void AddDialog(TSIPDialog* dialog);
  // Puts the transaction back in the table's deadline queue after it moved.
  void Reschedule(TSIPTransaction* transaction, uint64_t now);

  std::atomic<ULONG> refs_{1};
  ComPtr<ISIPSocketPool> pool_;
  ComPtr<ISIPSocket> udp_;
  TSIPFromTo local_;
  uint16_t port_ = 0;
  uint32_t mode_ = 0;
  std::function<bool(const char*, size_t)> sendFilter_;
  TTerminalLock mutex_;  // transactions, dialogs and their state
  // The datagrams taken from the socket and not yet handled: a server's
  // from an address some user logged in from (a usual address of hers),
  // and from any other (a client's all go there). Each holds at most
  // kMaxQueuedDatagrams, its addresses taking turns (TDatagramTurns). The
  // users' go first, but never all the loop: while others wait, one
  // datagram in kOthersTurn is theirs. So a flood the loop cannot keep up
  // with, from wherever it comes (a user's address included, as an account
  // holder or a forger of her source may send it), delays a user's login
  // by a datagram's work a turn, and a login from a new address by a few.
  TDatagramTurns fromUsers_{kMaxQueuedDatagrams}, fromOthers_{kMaxQueuedDatagrams};
  static constexpr int kOthersTurn = 4;
  int usersInARow_ = 0;  // the users' datagrams handled since the others' last
  // Some of them wait: the loop goes on without waiting for the socket.
  std::atomic<bool> datagramsWaiting_{false};
  TTransactionTable transactions_;
  std::vector<ComPtr<TSIPDialog>> dialogs_;
  TDialogTagIndex dialogTags_;
  std::mutex optionsMutex_;
  std::map<std::string, std::string> options_;
  std::mutex methodsMutex_;
  std::map<std::string, ComPtr<ISIPMethodHandler>> methods_;
  std::atomic<ISIPTerminalNotify*> notify_{nullptr};
  // A file-port password lookup or refusal runs on the listener's thread,
  // outside any loop pass: it holds this shared while it is in the notify, and the
  // notify is replaced only under it whole, so that its owner may go once
  // SetNotify returned.
  std::shared_mutex notifyLookups_;
  std::atomic<bool> running_{true};
  uint64_t resendMs_ = TSIPTransaction::kResendMs;
  std::thread loop_;
  std::mutex statsMutex_;
  std::map<std::string, TSIPPeerStats> stats_;
  TSIPPeerStats otherHostsStats_;
  TLoginLimiter loginLimiter_;  // SIP and file port logins alike
  TKeyedNonces challengeNonces_;  // under the lock
  TRefusalLog refusals_;
  TChatPace chatPace_;  // a server's, under the lock
  // Answers to chat handed over by a listener's thread, for the loop to
  // send; under their own lock, which is never held while another is taken.
  struct ChatAnswer {
    int ticket;
    int code;
    std::string why;
  };
  std::mutex chatAnswersMutex_;
  std::vector<ChatAnswer> chatAnswers_;
  struct DeferredLogin {
    int serial;        // the INVITE transaction's
    uint64_t waiter;   // its number with the limiter
    uint64_t retryAt;  // when to ask the limiter again
    std::string dialog;  // its dialog, as its challenge names it
    uint64_t heard = 0;  // when its client sent the INVITE last
  };
  std::vector<DeferredLogin> deferredLogins_;  // oldest first
  TKeptLogins keptLogins_;
  uint64_t nextLoginRetry_ = 0;
  std::string usualAddressesPath_;
  uint64_t usualKeptVersion_ = 0;
  uint64_t usualKeptAt_ = 0;
  bool usualKeepFailed_ = false;  // said once, not at every try
  // Lines for the log made with the terminal, before anyone listened: said
  // on the first loop pass that has a notify to hear them (under mutex_).
  std::vector<std::string> startNotes_;
  std::mutex timerMutex_;
  uint32_t loopTimes_[8] = {};
  int loopCount_ = 0, loopPos_ = 0;
  std::string dump_;
  std::unique_ptr<TSIPFileListener> fileListener_;
  std::shared_ptr<TCalloutGate> callouts_ = std::make_shared<TCalloutGate>();
  std::shared_ptr<TTerminalLink> link_ = std::make_shared<TTerminalLink>();
};

// A response to the request from the responder's party: the request's Via
// entries, Call-ID and CSeq, To its From.
ComPtr<TSIPMessage> NewResponse(const TSIPMessage& request, const TSIPFromTo& responder, int code);

// Process-wide counters.
int NextTransactionSerial();
int CurrentTransactionSerial();

}  // namespace TSIP
