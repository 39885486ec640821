// The chat model as the connections, the message centre and the history
// reach it: message users and messages in their class collections, made
// and changed only through the framework (class ids and property ids), so
// that every caller, in or outside the module, sees the one collection of
// the process. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "collaboration/messages/message_ids.h"
#include "platform/framework/yqcom.h"
#include "platform/objcore/gps_time.h"

// The two class collections (one added reference).
HRESULT GetMessageUsers(IPropertyObjectSet** out);
HRESULT GetMessages(IPropertyObjectSet** out);

// --- Message users -------------------------------------------------------

// The message user of that name (exact, case-sensitive), or null.
ComPtr<IPropertyObject> FindMessageUser(const YString& name);
// A new message user in the collection: linked to `remote_user` when one is
// given (its name is then the remote user's), else named `name`; with the
// status given. S_FALSE and the existing one when the name is taken.
HRESULT AddMessageUser(const YString& name, IPropertyObject* remote_user, uint32_t status,
                       IPropertyObject** out = nullptr);
// Writes the status of the message user of that name; S_FALSE when there is
// none.
HRESULT SetMessageUserStatus(const YString& name, uint32_t status);
// Erases the message user of that name from the collection; S_FALSE when
// there is none.
HRESULT RemoveMessageUser(const YString& name);
// Status (property 2) of a message user.
uint32_t GetMessageUserStatus(IPropertyObject* msg_user);
// Its effective name (property 1).
YString GetMessageUserName(IPropertyObject* msg_user);
// The unread incoming messages from this user (0 for anything else).
int32_t GetUnreadCount(IPropertyObject* msg_user);

// --- Messages ------------------------------------------------------------

struct MessageFields {
  YString to;
  YString from;
  YString text;
  uint32_t direction = kMessageIncoming;
  TGPSTime time;
  bool readed = false;
  bool sended = false;
  // The server's history journal's name for it (history_journal.h), given
  // before the collection's listeners see it; 0 for none.
  uint64_t journal_key = 0;
};

// The local wall-clock time now, to the second, on the process clock
// (TCurrentTime, which tests fix).
TGPSTime MessageTimeNow();

// A complete message made and then inserted into the collection, so that
// the collection's listeners see it whole. `out` (may be null) gets it.
HRESULT AddMessage(const MessageFields& fields, IPropertyObject** out = nullptr);
// A message typed here and sent to `to`: outgoing, read, time now.
HRESULT AddOutgoingMessage(const YString& to, const YString& from, const YString& text,
                           IPropertyObject** out = nullptr);
// A message a client received: incoming, unread, time now.
HRESULT AddIncomingMessage(const YString& to, const YString& from, const YString& text,
                           IPropertyObject** out = nullptr);
// A message the server received: incoming when addressed to the server's
// own name (`job_name`, exact), else transit; unread, time now.
HRESULT AddServerReceivedMessage(const YString& job_name, const YString& to, const YString& from,
                                 const YString& text, IPropertyObject** out = nullptr);

MessageFields ReadMessage(IPropertyObject* message);
// The transport confirmed delivery: "Sended" becomes 1.
HRESULT MarkMessageSent(IPropertyObject* message);
// The transport gave the message up: "Sended" stays 0, and the views show
// `reason` until the process ends (the history store keeps no reason).
HRESULT MarkMessageNotSent(IPropertyObject* message, const YString& reason);
// That reason; empty for a message sent or still on its way.
YString NotSentReason(IPropertyObject* message);
// How the server's history journal names the message; 0 for none.
uint64_t MessageJournalKey(IPropertyObject* message);
HRESULT SetMessageJournalKey(IPropertyObject* message, uint64_t key);
HRESULT MarkMessageRead(IPropertyObject* message);

// Unread incoming messages in the whole collection.
uint32_t CountUnreadMessages();

// The messages of `messages` that must be handed to the transport again
// (after loading the history): outgoing ones not sent, and transit ones not
// sent whose addressee `is_known_user` accepts. In collection order.
std::vector<ComPtr<IPropertyObject>> MessagesToQueueAgain(IPropertyObjectSet* messages,
                                                         const std::function<bool(const YString&)>& is_known_user);
