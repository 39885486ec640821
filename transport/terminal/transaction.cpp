#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/clock.h"
#include "transport/message/digest_auth.h"
#include "transport/message/text_functions.h"
#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

bool IsMethod(const TSIPMessage& m, const char* name) { return strcasecmp(m.method.c_str(), name) == 0; }

std::string BranchOf(const TSIPMessage& m) { return m.via.Empty() ? std::string() : m.via[0].parameters.Get("branch").str(); }

int NewStateOf(int kind) { return kind == 0 ? 0 : kind == 1 ? 5 : kind == 2 ? 10 : 15; }

}  // namespace

TSIPTransaction::TSIPTransaction(TSIPTerminal* owner, TSIPDialog* d, int k, TSIPMessage* message)
    : start(kvui::ClockNowMs()), serial(NextTransactionSerial()), state(NewStateOf(k)), kind(k), terminal(owner),
      dialog(d), branch(BranchOf(*message)), callId(message->callId.ToString().str()), method(message->method.str()),
      request(message) {}

bool TSIPTransaction::Completed() const { return state == 3 || state == 7 || state == 8 || state == 13 || state == 18; }
bool TSIPTransaction::Terminated() const { return state == 4 || state == 9 || state == 14 || state == 19; }
void TSIPTransaction::Terminate() { state = kind == 0 ? 4 : kind == 1 ? 9 : kind == 2 ? 14 : 19; }

void TSIPTransaction::Send(TSIPMessage* message, bool retransmission) {
  lastSentBytes = terminal->Send(dialog.Get(), message, retransmission);
  lastSend = kvui::ClockNowMs();
  if (retransmission) ++retransmissions;
}

void TSIPTransaction::Feed(int event, TSIPMessage* message) {
  const uint64_t now = kvui::ClockNowMs();
  lastEvent = now;
  if (event >= 10 && event <= 15) lastMessage = now;
  auto finished = [&] { terminal->CountFinished(dialog.Get(), now - start); };
  switch (state) {
    case 0:
      if (event == kTxSendInvite) {
        request = message;
        state = 2;
        Send(request.Get(), false);
      } else if (event == kTxSendAck) {
        ack = message;
        Send(ack.Get(), false);
        state = 3;
      }
      break;
    case 2:
      if (event == kTxTimer) {
        Send(request.Get(), true);
      } else if (event == kTx2xx) {
        response = message;
        auto ackMessage = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
        ackMessage->method = tsip_string("ACK");
        ackMessage->requestUri = dialog->remote.address;
        ackMessage->from = message->to;
        ackMessage->to = message->from;
        ackMessage->callId = message->callId;
        // The ACK counts as a request of its own: it takes the next number.
        ComPtr<TSIPMessage> numbered = dialog->NewRequest("ACK");
        ackMessage->cseq = numbered->cseq;
        if (!message->via.Empty()) ackMessage->via.Append(message->via[0]);
        TSIPVia top = numbered->via[0];
        ListOf_<TSIPVia> vias;
        vias.Append(std::move(top));
        for (size_t i = 0; i < ackMessage->via.Count(); ++i) vias.Append(ackMessage->via[i]);
        ackMessage->via = vias;
        dialog->ack = ackMessage;  // answers every 2xx to come
        state = 3;
        terminal->StartTransaction(0, ackMessage.Get(), kTxSendAck, dialog.Get());
        dialog->state = 8;
        finished();
        terminal->Deliver(dialog.Get(), kEventConfirmed, nullptr, 0);
      } else if (event == kTxFinal) {
        const int code = message->statusCode;
        if (code != 401 && code != 403 && code != 404) break;  // retransmitted until the limit
        state = 3;
        finished();
        if (code == 403) {
          dialog->End(kEndForbidden);
        } else if (code == 404) {
          dialog->End(kEndUnknownUser);
        } else if (!message->wwwAuthenticate.Empty()) {
          ComPtr<TSIPMessage> invite = dialog->NewRequest("INVITE");
          dialog->SetRemoteTag(message->from.tag.str());
          invite->to = dialog->remote;
          invite->authorization.Append(MakeCredentials(message->wwwAuthenticate[0], dialog->local.address.user.c_str(),
                                                       dialog->password.c_str()));
          terminal->StartTransaction(0, invite.Get(), kTxSendInvite, dialog.Get());
        }
      }
      break;
    case 3:
      // A 2xx sent again: the server has not had the ACK.
      if (event == kTx2xx) terminal->AckAgain(dialog.Get());
      break;
    case 5:
      if (event == kTxInvite) {
        dialog->role = kRoleInvited;
        AnswerDigest();
      } else if (event == kTxAck) {
        AnswerAck(message);
      }
      break;
    case 7:
      if (event == kTxInvite && response) Send(response.Get(), true);
      break;
    case 10:
    case 15:
      if (event == kTxSendRequest) {
        request = message;
        state = state == 10 ? 11 : 16;
        Send(request.Get(), false);
      } else if (event == kTxRequest) {
        state = state == 10 ? 13 : 18;
        AnswerRequest();
        // Its request answers it when its answer comes (AnswerChat).
        if (answerWaits) break;
        // A request sent again gets the response; the request itself is
        // no longer needed (a peer may have made it as long as a datagram).
        request.Reset();
        terminal->KeepAnswered(this);
      }
      break;
    case 11:
    case 16:
      if (event == kTxTimer) {
        Send(request.Get(), true);
      } else if (event == kTx2xx || event == kTxFinal) {
        state = state == 11 ? 13 : 18;
        finished();
        // Only a MESSAGE's own 2xx acknowledges chat text; a server that
        // refused it (its sender's pace, an addressee nobody is, a relay
        // that would not fit one datagram) never will.
        if (event == kTx2xx && IsMethod(*request, "MESSAGE")) {
          terminal->Deliver(dialog.Get(), kEventMessageAck, reinterpret_cast<void*>(static_cast<intptr_t>(serial)), 0);
        } else if (event == kTxFinal && IsMethod(*request, "MESSAGE")) {
          terminal->Deliver(dialog.Get(), kEventMessageRefused, reinterpret_cast<void*>(static_cast<intptr_t>(serial)),
                            message->statusCode);
        }
        // Answered: a response sent again is passed over, and the request
        // is no longer needed.
        request.Reset();
        terminal->RequestDone(this);
      }
      break;
    case 13:
    case 18:
      if (event == kTxRequest && response) Send(response.Get(), true);
      break;
    default:
      break;
  }
}

ComPtr<TSIPMessage> NewResponse(const TSIPMessage& request, const TSIPFromTo& responder, int code) {
  auto message = ComPtr<TSIPMessage>::Adopt(new TSIPMessage());
  message->statusCode = code;
  message->reasonPhrase = tsip_string(TSIPMessage::ReasonPhrase(code));
  message->to = request.from;
  message->from = responder;
  message->callId = request.callId;
  message->cseq = request.cseq;
  message->via = request.via;
  return message;
}

void TSIPTransaction::Respond(TSIPMessage* req, int code) {
  response = NewResponse(*req, dialog->local, code);
  Send(response.Get(), false);
  KeepAnswer();
}

void TSIPTransaction::AnswerChat(int code) {
  answerWaits = false;
  lastEvent = kvui::ClockNowMs();
  if (code != kChatNotTaken && request) {
    response = NewResponse(*request, dialog->local, code);
    Send(response.Get(), false);
    KeepAnswer();
  }
  request.Reset();
  terminal->KeepAnswered(this);
}

void TSIPTransaction::KeepAnswer() { terminal->KeepAnswer(dialog.Get(), response.Get()); }

void TSIPTransaction::AnswerDigest() {
  if (dialog->state == 0) {
    // The dialog's user is the From of the INVITE that opened it; a name
    // that would not stay on one line is no user of ours.
    if (HasControlCharacter(dialog->GetRemoteUser())) {
      RefuseLogin("Login refused: the user name '" + LoggedName(dialog->GetRemoteUser()) +
                  "' holds control characters");
      return;
    }
    dialog->challenge = terminal->NewChallenge(*dialog);
    dialog->hasChallenge = true;
    state = 7;
    dialog->state = 1;
    Respond401(dialog->challenge);
    return;
  }
  if (dialog->state != 1 || !dialog->hasChallenge) {
    Terminate();  // nothing to answer: the transaction must not linger
    return;
  }
  const TSIPAuthorization none;
  const TSIPAuthorization& credentials = request->authorization.Empty() ? none : request->authorization[0];
  const std::string user = Unquote(credentials.userName.c_str()).str();
  const std::string dialogUser = dialog->GetRemoteUser();
  // What is refused here is refused before a password is checked, and
  // counts against nobody: only the peer that got this dialog's challenge
  // can answer it, and one that forges its source never sees it.
  if (request->authorization.Empty() ||
      Unquote(credentials.nonce.c_str()) != Unquote(dialog->challenge.nonce.c_str())) {
    RefuseLogin("Login of user '" + LoggedName(dialogUser) + "' refused: it answers no challenge of this dialog");
    return;
  }
  if (HasControlCharacter(user)) {
    RefuseLogin("Login refused: the user name '" + LoggedName(user) + "' holds control characters");
    return;
  }
  // One identity per login: the credentials must be those of the user who
  // opened the dialog, whatever later INVITEs name as their From.
  if (user != dialogUser) {
    RefuseLogin("Login refused: the credentials of user '" + LoggedName(user) + "' were given on the dialog of user '" +
                LoggedName(dialogUser) + "'");
    return;
  }
  const uint64_t now = kvui::ClockNowMs();
  if (!terminal->MayCheckLogin(this, user, now)) {
    // Too many refused: the check waits for its turn unanswered
    // (retransmissions of this INVITE find it still new).
    terminal->DeferLogin(this);
    return;
  }
  ISIPTerminalNotify* notify = terminal->GetNotify();
  const CredentialCheck result =
      CheckCredentials(*request, dialog->challenge, [&](const std::string& name, std::string& password) {
        if (notify == nullptr) return false;
        char buffer[128] = {};
        const int known = notify->GetUserPassword(name.c_str(), buffer);
        buffer[127] = 0;
        password = buffer;
        explicit_bzero(buffer, sizeof buffer);
        return known != 0;
      });
  state = 7;
  switch (result) {
    case CredentialCheck::kAccepted:
      dialog->state = 2;
      dialog->authenticated = true;
      terminal->LoginSucceeded(dialog.Get(), user, now);
      Respond(request.Get(), 200);
      terminal->LimitDialogsOfUser(dialog.Get());
      break;
    case CredentialCheck::kRefused:
      // The next attempt is challenged afresh: a nonce never serves twice.
      dialog->state = 0;
      dialog->hasChallenge = false;
      Respond(request.Get(), 403);
      terminal->LoginFailed(dialog.Get(), user, true,
                            "Login of user '" + LoggedName(user) + "' refused: wrong password", "", now);
      break;
    case CredentialCheck::kUnknownUser:
      Respond(request.Get(), 404);
      terminal->LoginFailed(dialog.Get(), user, false, "Login of user '" + LoggedName(user) + "' refused: unknown user",
                            "User " + LoggedName(user) + " requested authorization, but I don't know who is it!", now);
      break;
  }
}

void TSIPTransaction::RefuseLogin(const std::string& why) {
  state = 7;
  Respond(request.Get(), 403);
  // It never connected: the dialog ends without a word to its user.
  dialog->End(kEndForbidden);
  terminal->LoginRefused(dialog.Get(), why, kvui::ClockNowMs());
}

void TSIPTransaction::Respond401(const TSIPWWWAuthenticate& challenge) {
  response = NewResponse(*request, dialog->local, 401);
  response->wwwAuthenticate.Append(challenge);
  Send(response.Get(), false);
  KeepAnswer();
}

void TSIPTransaction::AnswerAck(TSIPMessage* ackMessage) {
  state = 7;
  if (dialog->state != 2) {
    Respond(ackMessage, 400);
    dialog->Bye();
    return;
  }
  if (TSIPTransaction* invite = terminal->FindTransaction("INVITE", callId)) {
    invite->state = 8;
    dialog->state = 3;
    terminal->Deliver(dialog.Get(), kEventConfirmed, nullptr, 0);
  } else {
    terminal->Deliver(dialog.Get(), kEventAckWithoutInvite, nullptr, 0);
  }
}

void TSIPTransaction::AnswerRequest() {
  TSIPMessage& req = *request;
  const bool loggedIn = dialog->role != kRoleInvited || dialog->state == 2 || dialog->state == 3;
  const bool gated = IsMethod(req, "MESSAGE") || IsMethod(req, "NOTIFY") || IsMethod(req, "BYE");
  if (gated && !loggedIn) {
    // Nothing is acted on before the login: not a 2xx, which would claim
    // that a chat message was relayed.
    Respond(&req, 481);
    return;
  }
  int code = 200;
  if (IsMethod(req, "NOTIFY")) {
    const bool xml = strcasecmp(req.contentType.type.c_str(), "text") == 0 &&
                     strcasecmp(req.contentType.subtype.c_str(), "xml") == 0 && !req.bodies.Empty();
    if (xml) {
      const std::string text(req.bodies[0].Data(), req.bodies[0].Length());
      terminal->Deliver(dialog.Get(), kEventNotify, const_cast<char*>(text.c_str()), 0);
    } else {
      code = 400;
    }
  } else if (IsMethod(req, "PING")) {
  } else if (IsMethod(req, "MESSAGE")) {
    // A chat text says what it is in its Content-Type (and the parser keeps
    // no body it cannot name): a MESSAGE without one, whatever its length,
    // holds nothing anyone could be given, and is refused, not answered as
    // a text taken.
    if (req.contentType.type.empty()) {
      code = 400;
    } else if (!req.bodies.Empty()) {
      TSIPMessageRecord record;
      record.contentType = req.contentType.type.str();
      record.contentSubtype = req.contentType.subtype.str();
      record.recipient = req.to.address.user.str();
      record.sender = req.from.address.user.str();
      record.text.assign(req.bodies[0].Data(), req.bodies[0].Length());
      record.relayId = req.extensionHeaders.Get(kRelayIdHeader).str();
      record.ticket = serial;
      code = terminal->TakeChat(dialog.Get(), record);
      // Its retransmissions find no answer either: while it waits, as none
      // came yet; one not taken, ever.
      if (code == kChatAnswerLater) answerWaits = true;
      if (code == kChatNotTaken || code == kChatAnswerLater) return;
    }
  } else if (IsMethod(req, "BYE")) {
    dialog->End(kEndBye);
  } else {
    code = 501;
  }
  Respond(&req, code);
}

}  // namespace TSIP
