#include <arpa/inet.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/ui/clock.h"
#include "transport/files/file_login.h"
#include "transport/message/digest_auth.h"
#include "transport/message/random_tokens.h"
#include "transport/message/text_functions.h"
#include "transport/terminal/file_offers.h"
#include "transport/terminal/method_body.h"
#include "transport/terminal/terminal_impl.h"
#include "transport/terminal/usual_addresses_file.h"

namespace TSIP {
namespace {

std::atomic<int> g_serial{1};

bool IsMethod(const TSIPMessage& m, const char* name) { return strcasecmp(m.method.c_str(), name) == 0; }

// Ticks stamped by another thread may be a little ahead of a pass's own.
uint64_t Elapsed(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// What a challenge's nonce is made for: the dialog as its peer names it.
std::string ChallengePurpose(const TSIPDialog& dialog, const std::string& localTag) {
  const std::string address =
      AddressText(dialog.peer.sin_addr.s_addr) + ":" + std::to_string(ntohs(dialog.peer.sin_port));
  const std::string callId = dialog.callId.ToString().str();
  const std::string user = dialog.remote.address.user.str();
  return TKeyedNonces::Purpose({address, callId, localTag, dialog.remoteTag, user});
}

// What a peer that has not logged in hears, as a transaction would answer
// it: nothing before the login is acted on (not a 2xx, which would claim
// that a chat message was relayed), a PING is let pass.
int StrangerAnswerCode(const TSIPMessage& request) {
  if (IsMethod(request, "MESSAGE") || IsMethod(request, "NOTIFY") || IsMethod(request, "BYE")) return 481;
  return IsMethod(request, "PING") ? 200 : 501;
}

}  // namespace

int NextTransactionSerial() { return g_serial++; }
int CurrentTransactionSerial() { return g_serial.load(); }

ISIPTerminal* CreateSIPTerminal(const TSIPTerminalCreation& creation) {
  auto* terminal = new TSIPTerminal(creation);
  if (!terminal->Ready()) {
    terminal->Release();
    return nullptr;
  }
  return terminal;
}

TSIPTerminal::TSIPTerminal(const TSIPTerminalCreation& creation) {
  link_->terminal = this;
  local_.Parse(creation.localUri.c_str(), creation.localUri.size());
  const long uriPort = local_.address.port.empty() ? 5060 : std::strtol(local_.address.port.c_str(), nullptr, 10);
  pool_ = ComPtr<ISIPSocketPool>::Adopt(CreateSocketPool());
  sockaddr_in any{};
  pool_->Start(any);
  pool_->SetLogSink(this);
  pool_->SetValue2(this);
  sockaddr_in bindTo{};
  if (uriPort >= 0 && uriPort <= 65535 &&
      MakeAddress(creation.bindAddress.c_str(), static_cast<uint16_t>(uriPort), bindTo)) {
    udp_ = ComPtr<ISIPSocket>::Adopt(pool_->CreateSocket(bindTo, kSocketDatagram));
  }
  mode_ = creation.mode;
  sendFilter_ = creation.sendFilter;
  if (udp_) {
    port_ = ntohs(udp_->LocalAddress().sin_port);
    // A URI that asked for any free port names the one the system chose, so
    // Via headers tell the truth.
    if (uriPort == 0) local_.address.port = tsip_string(std::to_string(port_));
  }
  for (const auto& [name, value] : creation.options) options_[name] = value;
  // A test's seam: requests go again on a shorter clock, so that a test of
  // a request that is never answered waits for what is said, not for the
  // 1.5 s of each resend.
  if (const std::string resend = GetOption("RequestResendMs"); !resend.empty())
    resendMs_ = std::max<uint64_t>(1, std::strtoull(resend.c_str(), nullptr, 10));
  auto* sendFile = new TSendFileMethod();
  RegisterMethod("SendFile", sendFile);
  sendFile->Release();
  auto* userList = new TUserListMethod();
  RegisterMethod("UserList", userList);
  userList->Release();
  if (udp_ && IsServer()) {
    usualAddressesPath_ = GetOption("UsualAddresses");
    LoadUsualAddresses();
    OpenFileListener(creation.bindAddress);
  }
  if (udp_ && creation.loopThread) loop_ = std::thread([this] { LoopMain(); });
}

void TSIPTerminal::OpenFileListener(const std::string& address) {
  const std::optional<uint16_t> port = FilePortOfOption(GetOption("FilePort"));
  if (!port) return;
  TSIPFileListener::Options options;
  options.address = address;
  options.port = *port;
  options.owner = FilePortKey();
  // Asked on the listener's thread, which the destructor joins first.
  options.passwords = [this](const std::string& user, std::string& password) {
    return FilePortPassword(user, password);
  };
  // Its logins wait for the limiter of the SIP logins, on the same clock,
  // and its refusals are logged as theirs are; a refusal reaches the notify
  // from the listener's thread, so it holds the notify as a lookup does.
  options.limiter = &loginLimiter_;
  options.clock = [] { return kvui::ClockNowMs(); };
  options.refused = [this](in_addr_t address, const std::string& user, const std::string& why, bool checked) {
    callouts_->Run([&] {
      std::shared_lock lookups(notifyLookups_);
      FilePortRefused(address, user, why, checked);
    });
  };
  fileListener_ = std::make_unique<TSIPFileListener>(std::move(options));
  // A port that cannot be had leaves the server without file listener.
  if (!fileListener_->Start()) fileListener_.reset();
}

bool TSIPTerminal::FilePortPassword(const std::string& user, std::string& password) {
  // The notify's owner may be ending meanwhile: it waits in SetNotify until
  // this lookup has left the notify.
  std::shared_lock lookups(notifyLookups_);
  ISIPTerminalNotify* notify = notify_;
  char buffer[128] = {};
  if (notify == nullptr || notify->GetUserPassword(user.c_str(), buffer) == 0) return false;
  password.assign(buffer, strnlen(buffer, sizeof buffer));
  return true;
}

void TSIPTerminal::SetNotify(ISIPTerminalNotify* notify) {
  std::unique_lock lookups(notifyLookups_);
  notify_ = notify;
}

TSIPTerminal::~TSIPTerminal() {
  // No dialog reaches the terminal from here on; a call that holds it
  // cannot be under way, or this would not run.
  {
    std::lock_guard lock(link_->mutex);
    link_->terminal = nullptr;
  }
  callouts_->Close();
  fileListener_.reset();
  // The pool may outlive the terminal (file transfers hold it): it must not
  // report to a terminal that is gone.
  pool_->SetLogSink(nullptr);
  pool_->SetValue2(nullptr);
  running_ = false;
  if (loop_.joinable()) {
    // A last release inside a pass on the loop thread cannot wait for
    // itself: that thread leaves as soon as this returns.
    if (loop_.get_id() == std::this_thread::get_id()) {
      loop_.detach();
    } else {
      loop_.join();
    }
  }
  KeepUsualAddresses(kvui::ClockNowMs(), true);
  if (udp_) udp_->Close();
  udp_.Reset();
  std::vector<ComPtr<TSIPDialog>> dialogs;
  {
    std::lock_guard lock(mutex_);
    transactions_.Clear();
    dialogTags_.Clear();
    dialogs.swap(dialogs_);
  }
  for (auto& d : dialogs) d->DropTransfers();
  {
    std::lock_guard lock(methodsMutex_);
    methods_.clear();
  }
  pool_.Reset();
}

ULONG TSIPTerminal::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool TSIPTerminal::TryAddRef() {
  ULONG current = refs_.load();
  while (current != 0) {
    if (refs_.compare_exchange_weak(current, current + 1)) return true;
  }
  return false;
}

void TSIPTerminal::LoopMain() {
  ISIPSocket* udp = udp_.Get();
  while (running_) {
    // The pass holds a reference, so the terminal never goes away inside a
    // delivery; a release that ends it here destroys it on this thread.
    if (!TryAddRef()) return;
    RunLoopPass();
    if (Release() == 0) return;
    if (!datagramsWaiting_.load(std::memory_order_relaxed)) udp->WaitIncoming(1);
  }
}

void TSIPTerminal::RunLoopPass() {
  uint64_t start;
  bool received;
  {
    std::lock_guard lock(mutex_);
    // Read under the lock: a dialog made meanwhile on a caller's thread
    // must not look younger than the pass that inspects it.
    start = kvui::ClockNowMs();
    DialogUpkeep(start);
    TransactionUpkeep(start);
    RetryDeferredLogins(start);
    for (std::string& summary : refusals_.Tick(start)) Deliver(nullptr, kEventLog, summary.data(), kLogRefusal);
    if (!startNotes_.empty() && notify_ != nullptr) {
      for (std::string& note : startNotes_) Deliver(nullptr, kEventLog, note.data(), kLogRefusal | kLogLocalText);
      startNotes_.clear();
    }
    if (!(mode_ & kModeNoKeepAlive)) KeepAlive(start);
    SendChatAnswersLocked(start);
    received = Receive(start);
  }
  // A busy server finds more datagrams waiting: they are handled in this
  // pass, each under the lock taken anew (so the window thread's sends get
  // in between), without walking every dialog and transaction again for
  // each. A bound keeps the timers looked at.
  for (int more = 0; received && more < kMoreDatagramsPerPass && running_; ++more) {
    std::lock_guard lock(mutex_);
    if (!Receive(kvui::ClockNowMs())) break;
  }
  // Outside the lock: a file is written.
  KeepUsualAddresses(start, false);
  std::lock_guard lock(timerMutex_);
  loopTimes_[loopPos_] = static_cast<uint32_t>(kvui::ClockNowMs() - start);
  loopPos_ = (loopPos_ + 1) % 8;
  if (loopCount_ < 8) ++loopCount_;
}

bool TSIPTerminal::WaitSent(uint32_t milliseconds) {
  if (!udp_) return true;
  const uint64_t deadline = kvui::ClockNowMs() + milliseconds;
  while (!udp_->OutgoingEmpty()) {
    if (kvui::ClockNowMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int TSIPTerminal::AverageLoopTime() {
  std::lock_guard lock(timerMutex_);
  if (loopCount_ == 0) return 0;
  uint64_t sum = 0;
  for (int i = 0; i < loopCount_; ++i) sum += loopTimes_[i];
  return static_cast<int>(sum / static_cast<uint64_t>(loopCount_));
}

void TSIPTerminal::DialogUpkeep(uint64_t now) {
  const auto dialogs = dialogs_;  // ending a dialog may add or remove others
  for (const auto& d : dialogs) {
    if (d->Ended()) continue;
    // Traffic keeps a dialog alive only once its peer logged in: before,
    // it has its 30 s, however much it sends.
    const bool overdue = d->Stranger() ? Elapsed(now, d->created) > kEarlyDialogLifeMs
                                       : Elapsed(now, d->lastTraffic) > 30000;
    if (overdue) d->End(kEndSilence);
  }
  std::erase_if(dialogs_, [&](const ComPtr<TSIPDialog>& d) {
    if (!d->Ended()) return false;
    // A dialog that was up stays a while for its peer's late requests; a
    // stranger's goes at once, with whatever it still had running.
    if (d->Stranger()) {
      transactions_.RemoveOfDialog(d.Get());
    } else if (Elapsed(now, d->keepAlive) <= 30000) {
      return false;
    }
    dialogTags_.Remove(d.Get());
    return true;
  });
}

void TSIPTerminal::MakeRoomForEarlyDialog(const sockaddr_in& source) {
  size_t early = 0, fromSource = 0;
  TSIPDialog* oldest = nullptr;
  TSIPDialog* oldestFromSource = nullptr;
  for (const auto& d : dialogs_) {  // creation order: the first found is the oldest
    if (!d->Stranger() || d->Ended()) continue;
    ++early;
    if (oldest == nullptr) oldest = d.Get();
    if (d->peer.sin_addr.s_addr == source.sin_addr.s_addr) {
      ++fromSource;
      if (oldestFromSource == nullptr) oldestFromSource = d.Get();
    }
  }
  // An address at its share makes room among its own, so that it can
  // never push out everybody else.
  if (fromSource >= kMaxEarlyDialogsPerAddress) {
    oldestFromSource->End(kEndSilence);
  } else if (early >= kMaxEarlyDialogs) {
    oldest->End(kEndSilence);
  }
}

void TSIPTerminal::AddDialog(TSIPDialog* dialog) {
  dialogs_.emplace_back(dialog);
  dialogTags_.Add(dialog);
}

namespace {

// When a transaction next needs the loop: retransmitting an unanswered
// request after 1.5 s (the terminal's resend interval), forgetting a
// completed one 3 s after its last event, ending one that ran out of
// retransmissions or was terminated at once.
uint64_t DueTime(const TSIPTransaction& t, uint64_t now) {
  if (t.AwaitsAck()) return t.lastSend + TSIPTransaction::kResendMs + 1;
  if (t.answerWaits) return now + 1000;
  if (t.Terminated() || (!t.Completed() && t.retransmissions >= 10)) return now;
  if (t.Completed()) return t.lastEvent + 3001;
  if (t.lastSend != 0) return t.lastSend + t.terminal->ResendMs() + 1;
  return now + 1000;
}

}  // namespace

void TSIPTerminal::Reschedule(TSIPTransaction* transaction, uint64_t now) {
  transactions_.Schedule(transaction, DueTime(*transaction, now));
}

void TSIPTerminal::TransactionUpkeep(uint64_t now) {
  for (TSIPTransaction* t : transactions_.TakeDue(now)) {
    if (t->AwaitsAck()) {
      t->AwaitAck(now);
    } else if (!t->Completed() && !t->Terminated() && t->retransmissions >= 10) {
      t->Terminate();
      if (strcasecmp(t->method.c_str(), "BYE") != 0) {
        ComPtr<TSIPDialog> d = t->dialog;
        if (d->Early()) {
          d->End(kEndSilence);
        } else if (!d->Ended()) {
          SayGivenUp(*t);
          d->StartRequest(d->NewRequest("BYE"), d->role == kRoleInviter ? 2 : 3);
          d->End(kEndSilence);
        }
      }
      RequestDone(t);
    }
    // A chat message whose answer waits keeps its transaction however long
    // the wait: its answer goes once, to every repeat after it.
    if (t->Terminated() ||
        (t->Completed() && !t->AwaitsAck() && !t->answerWaits && Elapsed(now, t->lastEvent) > 3000)) {
      transactions_.Remove(t);
      continue;
    }
    if (!t->Completed() && t->lastSend != 0 && Elapsed(now, t->lastSend) > resendMs_) t->Feed(kTxTimer, nullptr);
    Reschedule(t, now);
  }
}

void TSIPTerminal::KeepAlive(uint64_t now) {
  const auto dialogs = dialogs_;
  for (const auto& d : dialogs) {
    // A request in flight shows the peer is there, or ends the dialog:
    // a PING beside it could only overtake it.
    if (!d->Confirmed() || d->Busy() || Elapsed(now, d->keepAlive) <= 15000) continue;
    d->StartRequest(d->NewRequest("PING"), 2);
    d->keepAlive = now;
    Deliver(d.Get(), kEventLog, const_cast<char*>("Ping!"), 0);
  }
}

void TSIPTerminal::TakeDatagrams(uint64_t now) {
  while (PacketPtr packet = udp_->Receive()) {
    // A client hears only its server: it has no users to tell apart.
    TDatagramTurns& queue =
        !(mode_ & kModeClient) && loginLimiter_.IsSomeUsersUsualAddress(packet->address.sin_addr.s_addr, now)
            ? fromUsers_
            : fromOthers_;
    // No more wait here than the socket holds: beyond it the flood's own
    // oldest goes, as UDP may lose any datagram, and its sender sends it
    // again.
    queue.Push(std::move(packet));
  }
}

bool TSIPTerminal::Receive(uint64_t now) {
  TakeDatagrams(now);
  const bool othersTurn = !fromOthers_.Empty() && (fromUsers_.Empty() || usersInARow_ >= kOthersTurn - 1);
  TDatagramTurns& queue = othersTurn ? fromOthers_ : fromUsers_;
  if (queue.Empty()) {
    datagramsWaiting_.store(false, std::memory_order_relaxed);
    return false;
  }
  // Counted no further than the others' turn needs.
  usersInARow_ = othersTurn ? 0 : usersInARow_ < kOthersTurn ? usersInARow_ + 1 : kOthersTurn;
  PacketPtr packet = queue.Pop();
  datagramsWaiting_.store(!fromUsers_.Empty() || !fromOthers_.Empty(), std::memory_order_relaxed);
  // A datagram that does not parse is never acted on.
  ComPtr<TSIPMessage> message = TSIPMessage::FromDatagram(packet->data.data(), packet->length);
  if (message) HandleDatagram(message.Get(), packet->address, now);
  return true;
}

void TSIPTerminal::HandleDatagram(TSIPMessage* message, const sockaddr_in& source, uint64_t now) {
  ComPtr<TSIPDialog> dialog = !message->to.tag.empty() ? dialogTags_.ByLocalTag(message->to.tag.str())
                              : !message->from.tag.empty() ? dialogTags_.ByRemoteTag(message->from.tag.str())
                                                           : nullptr;
  // A dialog hears only its own peer: a server the address its client
  // logged in from, a client the server it invited.
  if (dialog && dialog->hasPeer && !SameAddress(dialog->peer, source)) return;
  if (!dialog) {
    if (!message->IsRequest() || !IsMethod(*message, "INVITE")) return;
    // Nobody logs in to a client.
    if (mode_ & kModeClient) return;
    MakeRoomForEarlyDialog(source);
    dialog = ComPtr<TSIPDialog>::Adopt(new TSIPDialog(this, kRoleInvited));
    dialog->callId = message->callId;
    dialog->remote = message->from;
    dialog->remoteTag = message->from.tag.str();
    dialog->peer = source;
    dialog->hasPeer = true;
    ResumeChallengedDialog(dialog.Get(), *message, now);
    AddDialog(dialog.Get());
  }
  if (dialog->remoteTag.empty()) dialog->SetRemoteTag(message->from.tag.str());
  {
    std::lock_guard lock(statsMutex_);
    if (TSIPPeerStats* stats = StatsOf(*dialog)) stats->lastReceived = now;
  }
  dialog->lastTraffic = now;

  if (message->IsResponse()) {
    const int code = message->statusCode;
    const int event = code >= 100 && code <= 199 ? kTx1xx : code >= 200 && code <= 299 ? kTx2xx
                      : code >= 300 && code <= 699 ? kTxFinal : kTxUnusable;
    InviteAnswered(dialog.Get(), *message);
    if (TSIPTransaction* t = transactions_.Match(*message)) {
      t->Feed(event, message);
      Reschedule(t, now);
    } else if (event == kTx2xx && strcasecmp(message->cseq.method.c_str(), "INVITE") == 0) {
      AckAgain(dialog.Get());  // its INVITE's transaction is gone, the dialog lives
    }
    return;
  }
  // A peer that has not logged in gets its answer and nothing more: no
  // transaction, nothing kept, however many requests it sends.
  if (dialog->Stranger() && !IsMethod(*message, "INVITE") && !IsMethod(*message, "ACK")) {
    AnswerStranger(dialog.Get(), message);
    return;
  }
  const int otherKind = dialog->role == kRoleInviter ? 2 : 3;
  int event = kTxRequest;
  int kind = otherKind;
  if (IsMethod(*message, "INVITE") && !dialog->Confirmed()) {
    event = kTxInvite;
    kind = 1;
  } else if (IsMethod(*message, "ACK")) {
    event = kTxAck;
    kind = 1;
  }
  const long long cseq = std::strtoll(message->cseq.number.c_str(), nullptr, 10);
  TSIPTransaction* match = transactions_.Match(*message);
  // The ACK of a login whose 200 we keep sending is taken whatever its
  // CSeq: a PING or a chat of the client's may have overtaken it.
  const bool awaitedAck = event == kTxAck && dialog->role == kRoleInvited && dialog->state == 2;
  if (cseq <= dialog->lastRemoteCSeq && !awaitedAck) {
    // A retransmitted request whose answer was lost gets that answer again;
    // one that is still unanswered shows that its client still waits.
    if (match && match->Completed()) {
      match->Feed(event, message);
      Reschedule(match, now);
    } else if (match) {
      match->loginHeard = now;
    } else if (const std::string* kept = dialog->keptAnswers.Find(*message, now)) {
      // As it went the first time: our own print reads back whole.
      if (ComPtr<TSIPMessage> answer = TSIPMessage::FromDatagram(kept->data(), kept->size()))
        Send(dialog.Get(), answer.Get(), true);
    } else if (cseq < dialog->lastRemoteCSeq) {
      AnswerOutOfOrder(dialog.Get(), message);
    }
    return;
  }
  dialog->lastRemoteCSeq = std::max(dialog->lastRemoteCSeq, cseq);
  if (dialog->role == kRoleInviter && event == kTxRequest && !IsMethod(*message, "BYE")) dialog->peerRequested = true;
  if (!match && !PaceChat(dialog.Get(), *message, now)) return;
  if (match) {
    match->Feed(event, message);
    Reschedule(match, now);
  } else if (TSIPTransaction* started = StartTransaction(kind, message, event, dialog.Get());
             started != nullptr && dialog->Stranger() && event == kTxInvite) {
    // A stranger's newer INVITE supersedes its earlier ones (their answers
    // are no longer asked for: its CSeq moved on), so it holds one at most.
    transactions_.RemoveOfDialog(dialog.Get(), "INVITE", started);
  }
}

TSIPWWWAuthenticate TSIPTerminal::NewChallenge(const TSIPDialog& dialog) {
  return MakeChallenge(challengeNonces_.Make(kvui::ClockNowMs(), ChallengePurpose(dialog, dialog.localTag)));
}

void TSIPTerminal::ResumeChallengedDialog(TSIPDialog* dialog, const TSIPMessage& invite, uint64_t now) {
  if (invite.to.tag.empty() || invite.authorization.Empty()) return;
  const std::string nonce = Unquote(invite.authorization[0].nonce.c_str()).str();
  const std::string localTag = invite.to.tag.str();
  uint64_t made = 0;
  if (!challengeNonces_.Check(nonce, ChallengePurpose(*dialog, localTag), now, kEarlyDialogLifeMs, &made)) return;
  dialog->localTag = localTag;
  dialog->local.tag = invite.to.tag;
  dialog->challenge = MakeChallenge(nonce);
  dialog->hasChallenge = true;
  dialog->state = 1;
  // It lives no longer than the dialog it takes up would have.
  dialog->created = made;
}

void TSIPTerminal::AnswerStranger(TSIPDialog* dialog, TSIPMessage* request) {
  if (request->via.Empty()) return;
  Send(dialog, NewResponse(*request, dialog->local, StrangerAnswerCode(*request)).Get(), false);
}

void TSIPTerminal::AnswerOutOfOrder(TSIPDialog* dialog, TSIPMessage* request) {
  // Its first datagram was lost, or overtaken, and a later request of the
  // dialog was taken meanwhile: RFC 3261 (12.2.2) has it refused with 500.
  // Unanswered, its sender would send it until it gave up, and a client
  // that keeps several requests in flight would never learn its fate; a
  // 500 tells it the request was not taken. An ACK is never answered, nor
  // is a CANCEL (it answers a request of its own). Nothing is kept: each
  // resend is refused alike.
  if (request->via.Empty() || IsMethod(*request, "ACK") || IsMethod(*request, "CANCEL")) return;
  Send(dialog, NewResponse(*request, dialog->local, 500).Get(), false);
}

void TSIPTerminal::KeepAnswer(TSIPDialog* dialog, TSIPMessage* answer) {
  dialog->keptAnswers.Keep(answer, kvui::ClockNowMs(), dialog->Stranger());
}

bool TSIPTerminal::MayCheckLogin(TSIPTransaction* invite, const std::string& user, uint64_t now) {
  // A dialog taken up again from its challenge takes up its check's turn.
  if (invite->loginWaiter == 0)
    invite->loginWaiter = keptLogins_.Take(ChallengePurpose(*invite->dialog, invite->dialog->localTag));
  return loginLimiter_.MayCheck(&invite->loginWaiter, invite->dialog->peer.sin_addr.s_addr, user, now,
                               &invite->loginRetryAt);
}

void TSIPTerminal::LoginFailed(TSIPDialog* dialog, const std::string& user, bool known, const std::string& line,
                               const std::string& note, uint64_t now) {
  const in_addr_t address = dialog->peer.sin_addr.s_addr;
  LogRefusal(address, line, SlowedLines(loginLimiter_.Failed(address, user, now), address, user), note, now,
             known ? TRefusalLog::kWrongPassword : TRefusalLog::kChecked);
}

void TSIPTerminal::LoginRefused(TSIPDialog* dialog, const std::string& line, uint64_t now) {
  LogRefusal(dialog->peer.sin_addr.s_addr, line, {}, "", now);
}

void TSIPTerminal::OfferRefused(in_addr_t address, const std::string& line) {
  // The user logged in: the address is his own.
  LogRefusal(address, line, {}, "", kvui::ClockNowMs(), TRefusalLog::kChecked, kLogLocalText);
}

void TSIPTerminal::FilePortRefused(in_addr_t address, const std::string& user, const std::string& why, bool checked) {
  const uint64_t now = kvui::ClockNowMs();
  // Only a password checked counts against the address and the user.
  const std::vector<std::string> slowed =
      checked ? SlowedLines(loginLimiter_.Failed(address, user, now), address, user) : std::vector<std::string>{};
  const TRefusalLog::Source source = !checked                           ? TRefusalLog::kUnchecked
                                     : why == kFileLoginWrongPassword ? TRefusalLog::kWrongPassword
                                                                      : TRefusalLog::kChecked;
  // A connection closed before its Login named anybody is no login of a user.
  const std::string what = user.empty() ? "a connection" : "login of user '" + LoggedName(user) + "'";
  LogRefusal(address, "File port: " + what + " refused: " + why, slowed, "", now, source);
}

std::vector<std::string> TSIPTerminal::SlowedLines(const TLoginLimiter::Slowed& slowed, in_addr_t address,
                                                   const std::string& user) {
  auto pace = [](const TLoginLimiter::Rate& rate) {
    const uint64_t perSecond = 1000 / rate.intervalMs;
    return (perSecond == 1 ? std::string("one") : std::to_string(perSecond)) + " a second: " +
           std::to_string(rate.free) + " refused in a row";
  };
  std::vector<std::string> lines;
  const std::string from = AddressText(address);
  if (slowed.userFromAddress)
    lines.push_back("Logins of user '" + LoggedName(user) + "' from " + from + " are slowed to " +
                    pace(TLoginLimiter::kUserFromAddress));
  if (slowed.address) lines.push_back("Logins from " + from + " are slowed to " + pace(TLoginLimiter::kAddress));
  if (slowed.user)
    lines.push_back("Logins of user '" + LoggedName(user) + "' from all addresses are slowed to " +
                    pace(TLoginLimiter::kUser));
  return lines;
}

void TSIPTerminal::LogRefusal(in_addr_t address, const std::string& line, const std::vector<std::string>& slowed,
                              const std::string& note, uint64_t now, TRefusalLog::Source source,
                              int lineText) {
  // Not the dialog: the connection would write its peer's URI before the
  // line, and a stranger's URI is as long as it likes.
  TRefusalLog::Admission admission = refusals_.Admit(address, now, source);
  for (std::string& summary : admission.summary) Deliver(nullptr, kEventLog, summary.data(), kLogRefusal);
  if (!admission.log) return;
  std::string text = line + " (from " + AddressText(address) + ")";
  Deliver(nullptr, kEventLog, text.data(), kLogRefusal | lineText);
  for (const std::string& bound : slowed) {
    text = bound;
    Deliver(nullptr, kEventLog, text.data(), kLogRefusal);
  }
  if (!note.empty()) {
    text = note;
    Deliver(nullptr, kEventLog, text.data(), kLogNote);
  }
}

bool TSIPTerminal::PaceChat(TSIPDialog* dialog, const TSIPMessage& request, uint64_t now) {
  if (!IsServer() || !IsMethod(request, "MESSAGE") || dialog->role != kRoleInvited) return true;
  if (chatPace_.Take(dialog->GetRemoteUser(), now)) return true;
  // Answered as it comes, with no transaction kept for it: a flood of
  // refused chat costs no more than the dialog's bound of kept answers,
  // which give its resends the same refusal (not a 500 for a request out
  // of order).
  if (!request.via.Empty()) {
    ComPtr<TSIPMessage> refusal = NewResponse(request, dialog->local, kChatRefusedCode);
    Send(dialog, refusal.Get(), false);
    KeepAnswer(dialog, refusal.Get());
  }
  ChatRefused(dialog, kChatRefusedCode,
              "more than " + std::to_string(static_cast<int>(TChatPace::kBurst)) + " at once or " +
                  std::to_string(static_cast<int>(TChatPace::kPerSecond)) + " a second",
              now);
  return false;
}

int TSIPTerminal::TakeChat(TSIPDialog* dialog, TSIPMessageRecord& record) {
  // A 200 tells the sender that the message is in other hands now: one
  // that nobody heard (the listener went with its server) gets no answer.
  if (!Deliver(dialog, kEventMessage, &record, 0)) return kChatNotTaken;
  if (record.refusal == 0) return 200;
  if (record.refusal != kChatNotTaken && record.refusal != kChatAnswerLater)
    ChatRefused(dialog, record.refusal, record.why, kvui::ClockNowMs());
  return record.refusal;
}

void TSIPTerminal::AnswerChat(int ticket, int code, const std::string& why) {
  std::lock_guard lock(chatAnswersMutex_);
  chatAnswers_.push_back({ticket, code, why});
}

void TSIPTerminal::SendChatAnswers() {
  std::lock_guard lock(mutex_);
  SendChatAnswersLocked(kvui::ClockNowMs());
}

void TSIPTerminal::SendChatAnswersLocked(uint64_t now) {
  std::vector<ChatAnswer> answers;
  {
    std::lock_guard lock(chatAnswersMutex_);
    if (chatAnswers_.empty()) return;
    answers.swap(chatAnswers_);
  }
  for (const ChatAnswer& answer : answers) {
    TSIPTransaction* t = transactions_.Find(answer.ticket);
    if (t == nullptr || !t->answerWaits) continue;
    t->AnswerChat(answer.code);
    if (answer.code != 200 && answer.code != kChatNotTaken) ChatRefused(t->dialog.Get(), answer.code, answer.why, now);
    Reschedule(t, now);
  }
}

void TSIPTerminal::ChatRefused(TSIPDialog* dialog, int code, const std::string& why, uint64_t now) {
  // One line a burst, within the refusal log's bound: a flood of chat
  // must not become a flood of the log. The user logged in, so the
  // address is his own and forged refusals cannot crowd the line out.
  const std::string user = dialog->GetRemoteUser();
  if (!chatPace_.Refused(user, now)) return;
  LogRefusal(dialog->peer.sin_addr.s_addr,
             "Chat messages of user '" + LoggedName(user) + "' refused (" + std::to_string(code) + "): " + why +
                 "; the rest of this burst is not logged",
             {}, {}, now, TRefusalLog::kChecked);
}

void TSIPTerminal::DeferLogin(TSIPTransaction* transaction) {
  deferredLogins_.push_back({transaction->serial, transaction->loginWaiter, transaction->loginRetryAt,
                             ChallengePurpose(*transaction->dialog, transaction->dialog->localTag),
                             std::max(transaction->start, transaction->loginHeard)});
}

void TSIPTerminal::KeepDeferredLogin(const DeferredLogin& deferred) {
  if (deferred.waiter == 0) return;
  loginLimiter_.Withdraw(keptLogins_.Keep(deferred.dialog, deferred.waiter, deferred.heard));
  loginLimiter_.Away(deferred.waiter, deferred.heard + kLoginPatienceMs);
}

void TSIPTerminal::RetryDeferredLogins(uint64_t now) {
  // Asked every pass, hundreds of waiting checks would cost more than the
  // few milliseconds of a turn are worth.
  if ((deferredLogins_.empty() && keptLogins_.Size() == 0) || now < nextLoginRetry_) return;
  nextLoginRetry_ = now + kLoginRetryMs;
  for (uint64_t gone : keptLogins_.Expire(now, kLoginPatienceMs)) loginLimiter_.Withdraw(gone);
  std::vector<DeferredLogin> waiting;
  waiting.swap(deferredLogins_);
  for (DeferredLogin& deferred : waiting) {
    TSIPTransaction* t = transactions_.Find(deferred.serial);
    // Gone with its dialog, pushed out of the early dialogs by newer
    // INVITEs, or superseded by a newer INVITE of its dialog: its client
    // sends it again, and takes up its turn.
    if (t == nullptr) {
      KeepDeferredLogin(deferred);
      continue;
    }
    if (t->state != 5 || t->dialog->state != 1) {
      loginLimiter_.Withdraw(deferred.waiter);
      continue;
    }
    deferred.heard = std::max(t->start, t->loginHeard);
    if (now > deferred.heard + kLoginPatienceMs) {
      // Its client stopped asking: it is watched for coming again, but
      // holds no place meanwhile.
      if (t->loginWaiter != 0) loginLimiter_.Withdraw(t->loginWaiter);
      t->loginWaiter = 0;
      deferredLogins_.push_back({deferred.serial, 0, 0, deferred.dialog, deferred.heard});
      continue;
    }
    if (now < deferred.retryAt) {
      deferredLogins_.push_back(deferred);
      continue;
    }
    t->Feed(kTxInvite, t->request.Get());  // checks now, or waits again
    Reschedule(t, now);
  }
}

void TSIPTerminal::LoadUsualAddresses() {
  if (usualAddressesPath_.empty()) return;
  std::string refused;
  loginLimiter_.RememberUsualAddresses(TSIP::LoadUsualAddresses(usualAddressesPath_, std::time(nullptr), &refused),
                                       kvui::ClockNowMs());
  usualKeptVersion_ = loginLimiter_.UsualAddressesVersion();
  if (refused.empty()) return;
  // What was not read is not written over either: the addresses it may
  // hold would be lost for good. Said once, when the log hears it.
  startNotes_.push_back("The usual addresses of the users are neither read from nor kept in " +
                        usualAddressesPath_ + ": " + refused);
  usualAddressesPath_.clear();
}

void TSIPTerminal::KeepUsualAddresses(uint64_t now, bool ending) {
  // The pace first: the version is asked under the limiter's lock.
  if (usualAddressesPath_.empty() || (!ending && now < usualKeptAt_ + kUsualKeepMs)) return;
  if (loginLimiter_.UsualAddressesVersion() == usualKeptVersion_) return;
  usualKeptAt_ = now;
  usualKeptVersion_ = loginLimiter_.UsualAddressesVersion();
  std::string error;
  if (TSIP::KeepUsualAddresses(usualAddressesPath_, loginLimiter_.UsualAddresses(now), std::time(nullptr), &error)) {
    usualKeepFailed_ = false;
    return;
  }
  if (usualKeepFailed_ || ending) return;
  usualKeepFailed_ = true;
  std::string text = "The usual addresses of the users could not be kept in " + usualAddressesPath_ + ": " + error;
  Deliver(nullptr, kEventLog, text.data(), kLogRefusal | kLogLocalText);
}

void TSIPTerminal::LimitDialogsOfUser(TSIPDialog* newest) {
  const std::string user = newest->GetRemoteUser();
  std::vector<TSIPDialog*> others;  // oldest first
  for (const auto& d : dialogs_) {
    if (d.Get() != newest && d->role == kRoleInvited && d->authenticated && !d->Ended() && d->GetRemoteUser() == user)
      others.push_back(d.Get());
  }
  if (others.size() < kMaxDialogsPerUser) return;
  const std::string text = "User " + LoggedName(user) + " holds more than " +
                           std::to_string(kMaxDialogsPerUser) + " dialogs: the oldest ends";
  Deliver(newest, kEventLog, const_cast<char*>(text.c_str()), 0);
  for (size_t i = 0; i + kMaxDialogsPerUser <= others.size(); ++i) others[i]->Bye();
}

TSIPPeerStats& TSIPTerminal::StatsOfHost(const std::string& host) {
  auto it = stats_.find(host);
  if (it != stats_.end()) return it->second;
  if (stats_.size() >= kMaxPeerStats) return otherHostsStats_;
  return stats_[host];
}

TSIPPeerStats* TSIPTerminal::StatsOf(const TSIPDialog& dialog) {
  // A stranger names whatever host it likes: it gets no record.
  if (dialog.Stranger()) return nullptr;
  return &StatsOfHost(dialog.remote.address.host.str());
}

void TSIPTerminal::CountFinished(TSIPDialog* dialog, uint64_t elapsedMs) {
  std::lock_guard lock(statsMutex_);
  if (TSIPPeerStats* stats = StatsOf(*dialog)) {
    ++stats->finished;
    stats->totalResponseMs += elapsedMs;
  }
}

bool TSIPTerminal::Deliver(TSIPDialog* dialog, int code, void* argument, int extra) {
  if (code == kEventNotify && argument != nullptr) {
    const char* text = static_cast<const char*>(argument);
    TSIPMethodBody body;
    body.Parse(text, std::strlen(text));
    ComPtr<ISIPMethodHandler> handler;
    {
      std::lock_guard lock(methodsMutex_);
      auto it = methods_.find(body.method);
      if (it != methods_.end()) handler = it->second;
    }
    if (handler) handler->Execute(dialog, &body);
    // The sender of a file reads the acceptance itself: no handler is
    // registered under "AcceptFile".
    if (dialog != nullptr && strcasecmp(body.method.c_str(), "AcceptFile") == 0) {
      TSIPFileAccept acceptance;
      acceptance.Read(body);
      static_cast<TSIPDialog*>(dialog)->OnAcceptance(acceptance);
    }
    if (dialog != nullptr && strcasecmp(body.method.c_str(), "Cancel") == 0) {
      if (const std::string* guid = body.Find("guid")) static_cast<TSIPDialog*>(dialog)->OnCancel(*guid);
    }
  }
  ISIPTerminalNotify* notify = notify_;
  bool heard = false;
  if (dialog != nullptr) {
    if (ISIPTerminalNotify* sink = dialog->GetEventSink(); sink != nullptr && sink != notify) {
      heard = true;
      if (sink->OnTerminalEvent(dialog, code, argument, extra) != 0) return true;
    }
  }
  if (notify == nullptr) return heard;
  notify->OnTerminalEvent(dialog, code, argument, extra);
  return true;
}

void TTerminalLock::unlock() {
  const bool last = --depth_ == 0;
  if (last) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
  if (last) Flush();
}

void TTerminalLock::Send(ISIPSocket* socket, const char* data, size_t length, const sockaddr_in& to) {
  {
    std::lock_guard lock(outMutex_);
    outbox_.push_back({ComPtr<ISIPSocket>(socket), std::string(data, length), to});
  }
  if (!HeldByThisThread()) Flush();
}

void TTerminalLock::Flush() {
  std::unique_lock lock(outMutex_);
  if (flushing_) return;  // that thread also sends what was queued meanwhile
  flushing_ = true;
  std::vector<Datagram> leaving;
  while (!outbox_.empty()) {
    leaving.swap(outbox_);
    lock.unlock();
    for (Datagram& d : leaving) d.socket->SendTo(d.bytes.data(), d.bytes.size(), d.to);
    leaving.clear();
    lock.lock();
  }
  flushing_ = false;
}

size_t TSIPTerminal::Send(TSIPDialog* dialog, TSIPMessage* message, bool retransmission) {
  const char* text = nullptr;
  const size_t length = message->Print(&text);
  if (!udp_ || text == nullptr || !dialog->hasPeer) return 0;
  if (!sendFilter_ || sendFilter_(text, length)) mutex_.Send(udp_.Get(), text, length, dialog->peer);
  // The socket took its copy.
  message->ForgetPrinted();
  const uint64_t now = kvui::ClockNowMs();
  {
    std::lock_guard lock(statsMutex_);
    if (TSIPPeerStats* stats = StatsOf(*dialog)) {
      ++stats->messages;
      stats->lastSent = now;
      if (retransmission) ++stats->retransmissions;
    }
  }
  dialog->lastTraffic = now;
  return length;
}

void TSIPTerminal::KeepAnswered(TSIPTransaction* transaction) {
  TSIPDialog* dialog = transaction->dialog.Get();
  // Those forgotten in their time (oldest first) no longer count.
  while (!dialog->answered.empty() && transactions_.Find(dialog->answered.front().first) == nullptr) {
    dialog->answeredBytes -= dialog->answered.front().second;
    dialog->answered.pop_front();
  }
  dialog->answered.emplace_back(transaction->serial, transaction->lastSentBytes);
  dialog->answeredBytes += transaction->lastSentBytes;
  while (dialog->answeredBytes > kAnsweredBytesPerDialog && dialog->answered.size() > 1) {
    const auto [serial, bytes] = dialog->answered.front();
    dialog->answered.pop_front();
    dialog->answeredBytes -= bytes;
    // Only the caller's transaction is in use here: the older ones go.
    TSIPTransaction* old = transactions_.Find(serial);
    if (old != nullptr && old->Completed()) transactions_.Remove(old);
  }
}

TSIPTransaction* TSIPTerminal::StartTransaction(int kind, TSIPMessage* message, int event, TSIPDialog* dialog) {
  if (message->via.Empty() || message->callId.identifier.empty()) return nullptr;
  TSIPTransaction* t = transactions_.Add(std::make_unique<TSIPTransaction>(this, dialog, kind, message));
  t->Feed(event, message);
  Reschedule(t, kvui::ClockNowMs());
  return t;
}

TSIPTransaction* TSIPTerminal::FindTransaction(const char* method, const std::string& callId) {
  return transactions_.FindLive(method, callId);
}

ISIPDialog* TSIPTerminal::Invite(const char* remoteUri, const char* password, const char* hostAndPort) {
  std::lock_guard lock(mutex_);
  auto* dialog = new TSIPDialog(this, kRoleInviter);
  dialog->remote.Parse(remoteUri ? remoteUri : "", 0);
  dialog->callId.identifier = NewCallIdIdentifier();
  dialog->callId.host = local_.address.host;
  dialog->password = password ? password : "";
  const long port = std::strtol(dialog->remote.address.port.c_str(), nullptr, 10);
  dialog->hasPeer = port >= 0 && port <= 65535 &&
                    ResolveAddress(dialog->remote.address.host.c_str(), static_cast<uint16_t>(port == 0 ? 5060 : port),
                                   dialog->peer);
  AddDialog(dialog);
  ComPtr<TSIPMessage> invite = dialog->NewRequest("INVITE");
  if (hostAndPort != nullptr && *hostAndPort != 0) {
    const std::string text = hostAndPort;
    const size_t colon = text.rfind(':');
    TSIPParamList params;
    params.Append(TSIPParam("host", tsip_string(text.substr(0, colon))));
    params.Append(TSIPParam("port", tsip_string(colon == std::string::npos ? "" : text.substr(colon + 1))));
    const std::string printed = params.ToString().str();
    invite->bodies.Append(std::make_unique<TSIPSimpleBody>(printed.data(), printed.size()));
  }
  dialog->state = 6;
  dialog->StartRequest(invite.Get(), 0);
  return dialog;  // the list keeps its own reference; this one is the caller's
}

void TSIPTerminal::GetCounts(int* dialogs, int* transactions) {
  std::lock_guard lock(mutex_);
  if (dialogs) *dialogs = static_cast<int>(dialogs_.size());
  if (transactions) *transactions = static_cast<int>(transactions_.Size());
}

void TSIPTerminal::SetOption(const char* name, const char* value) {
  std::lock_guard lock(optionsMutex_);
  options_.emplace(name ? name : "", value ? value : "");
}

std::string TSIPTerminal::GetOption(const char* name) {
  std::lock_guard lock(optionsMutex_);
  auto it = options_.find(name ? name : "");
  if (it != options_.end()) return it->second;
  return name && strcasecmp(name, "FilePort") == 0 ? "5066" : "";
}

void TSIPTerminal::RegisterMethod(const char* name, ISIPMethodHandler* handler) {
  if (name == nullptr || handler == nullptr) return;
  std::lock_guard lock(methodsMutex_);
  methods_.emplace(name, handler);
}

void TSIPTerminal::UnregisterMethod(const char* name) {
  ComPtr<ISIPMethodHandler> gone;
  std::lock_guard lock(methodsMutex_);
  auto it = methods_.find(name ? name : "");
  if (it == methods_.end()) return;
  gone = it->second;
  methods_.erase(it);
}

TSIPPeerStats* TSIPTerminal::GetPeerStats(const char* host) {
  std::lock_guard lock(statsMutex_);
  return &StatsOfHost(host ? host : "");
}

ISIPDialog* TSIPTerminal::FindDialogByLocalTag(const char* tag) {
  std::lock_guard lock(mutex_);
  TSIPDialog* d = tag != nullptr ? dialogTags_.ByLocalTag(tag) : nullptr;
  if (d != nullptr) d->AddRef();
  return d;
}

const char* TSIPTerminal::Dump(int what) {
  std::lock_guard lock(mutex_);
  char line[512];
  dump_.clear();
  if (what == 1) {
    std::snprintf(line, sizeof line, "Transactions: %i\r\n", static_cast<int>(transactions_.Size()));
    dump_ += line;
    transactions_.ForEach([&](const TSIPTransaction& t) {
      dump_ += "--------------------------\r\n";
      std::snprintf(line, sizeof line, "transaction n: %i, lastsend: %i, state: %i\r\n", CurrentTransactionSerial(),
                    static_cast<int>(t.lastSend), t.state);
      dump_ += line;
      const char* text = nullptr;
      dump_ += "Request:\r\n";
      if (t.request && t.request->Print(&text)) dump_ += text;
      dump_ += "Responce:\r\n";
      if (t.response && t.response->Print(&text)) dump_ += text;
    });
  } else if (what == 2) {
    std::snprintf(line, sizeof line, "Dialogs: %i\r\n", static_cast<int>(dialogs_.size()));
    dump_ += line;
    for (const auto& d : dialogs_) {
      dump_ += "--------------------------\r\n";
      dump_ += "Dialog: localtag '" + d->localTag + "', remote '" + d->GetRemoteAddress() + "'\r\n";
      dump_ += "State: " + std::to_string(d->state) + "\r\n";
      const ULONG refs = d->AddRef();
      d->Release();
      dump_ += "cRef: " + std::to_string(refs - 1) + "\r\n";
    }
  }
  return dump_.c_str();
}

}  // namespace TSIP
