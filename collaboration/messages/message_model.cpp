/*
 * Offers the chat plain functions over the two class collections, message users and messages,
 * which are reached by class id and read or written by property id. New objects are filled in
 * first and inserted last, so nobody sees one half made. The outgoing, incoming and server
 * variants only choose the direction and flags and then go through AddMessage. The not-sent reason
 * and the journal key are not properties, so their functions need the CMessage object itself.
 * Nothing is cached here: the state lives in the collections and their objects.
 */
#include "collaboration/messages/message_model.h"

#include <time.h>

#include "collaboration/messages/msg_user_state.h"
#include "collaboration/users/remote_user_ids.h"
#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/host/host_calls.h"
#include "platform/objcore/leap_seconds.h"

namespace {

// This and the two helpers below wrap a value in the type its property is registered with: YString
// for text, unsigned long for the direction and status, unsigned char for flags.
HRESULT SetText(IPropertyObject* o, int32_t id, const YString& text) {
  return o->set_Value(id, TBinValue<YString>(text), 0, 1, nullptr);
}
HRESULT SetWord(IPropertyObject* o, int32_t id, uint32_t value) {
  return o->set_Value(id, TBinValue<unsigned long>(value), 0, 1, nullptr);
}
HRESULT SetFlag(IPropertyObject* o, int32_t id, bool value) {
  return o->set_Value(id, TBinValue<unsigned char>(value ? 1 : 0), 0, 1, nullptr);
}

// Failures travel as thrown HRESULTs inside one call only.
void Check(HRESULT hr) {
  // Only failure codes throw; S_FALSE and other success codes pass.
  if (FAILED(hr)) throw hr;
}

}  // namespace

HRESULT GetMessageUsers(IPropertyObjectSet** out) { return KVCoGetClassCollection(CLSID_MsgUser, nullptr, out); }
HRESULT GetMessages(IPropertyObjectSet** out) {
  return KVCoGetClassCollection(CLSID_MsgUser_Message, nullptr, out);
}

// Tries the key first, then walks the whole set. A hit by key counts only if the user still bears
// that name: one filed under "ann" but now called "bob" is refused for "ann", and found for "bob"
// by the walk. An empty pointer means either no such user or no collection.
ComPtr<IPropertyObject> FindMessageUser(const YString& name) {
  ComPtr<IPropertyObjectSet> users;
  if (FAILED(GetMessageUsers(&users)) || !users) return {};
  ComPtr<IPropertyObject> found;
  // Names compare exactly.
  if (users->find_by_key(TBinValue<YString>(name), &found) == S_OK && found &&
      GetMessageUserName(found.Get()) == name)
    return found;
  // A user renamed through its remote user may be filed under its old key.
  for (uint32_t i = 0, n = users->count(); i < n; ++i) {
    ComPtr<IPropertyObject> user;
    if (users->get_at(i, &user) == S_OK && user && GetMessageUserName(user.Get()) == name) return user;
  }
  return {};
}

// With a remote user given, its login name is the key and `name` is ignored. If a message user of
// that name exists, it is handed out with S_FALSE, and its status and linked user stay as they
// were.
HRESULT AddMessageUser(const YString& name, IPropertyObject* remote_user, uint32_t status, IPropertyObject** out) {
  if (out != nullptr) *out = nullptr;
  const YString key = remote_user != nullptr ? GetPropertyString(remote_user, kRemoteName) : name;
  if (ComPtr<IPropertyObject> existing = FindMessageUser(key)) {
    if (out != nullptr) *out = existing.Detach();
    return S_FALSE;
  }
  try {
    ComPtr<IPropertyObjectSet> users;
    Check(GetMessageUsers(&users));
    ComPtr<IPropertyObject> user;
    Check(KVCoGetNewObj(CLSID_MsgUser, nullptr, &user));
    if (remote_user != nullptr)
      Check(user->set_Object(kMsgUserUser, remote_user, 1, nullptr, 0));
    else
      Check(SetText(user.Get(), kMsgUserName, name));
    // The name and the status are both set before the insertion: the set files the user by its
    // name, and listeners then see the status too.
    Check(SetWord(user.Get(), kMsgUserStatus, status));
    Check(users->insert(user.Get(), 1, nullptr, -1));
    if (out != nullptr) *out = user.Detach();
    return S_OK;
  } catch (HRESULT hr) {
    return hr;
  }
}

HRESULT SetMessageUserStatus(const YString& name, uint32_t status) {
  ComPtr<IPropertyObject> user = FindMessageUser(name);
  if (!user) return S_FALSE;
  return SetWord(user.Get(), kMsgUserStatus, status);
}

// S_FALSE when there is no such user, so removing one twice does no harm.
HRESULT RemoveMessageUser(const YString& name) {
  ComPtr<IPropertyObject> user = FindMessageUser(name);
  if (!user) return S_FALSE;
  ComPtr<IPropertyObjectSet> users;
  HRESULT hr = GetMessageUsers(&users);
  if (FAILED(hr)) return hr;
  return users->erase(user.Get(), 1, nullptr);
}

uint32_t GetMessageUserStatus(IPropertyObject* msg_user) { return GetPropertyULong(msg_user, kMsgUserStatus); }
YString GetMessageUserName(IPropertyObject* msg_user) { return GetPropertyString(msg_user, kMsgUserName); }

// Asks the user object for its own count; null, or an object without IMsgUserState, counts as 0.
int32_t GetUnreadCount(IPropertyObject* msg_user) {
  if (msg_user == nullptr) return 0;
  ComPtr<IMsgUserState> state;
  if (FAILED(msg_user->QueryInterface(IID_OF(IMsgUserState), state.AsVoidOut())) || !state) return 0;
  return state->GetUnreadCount();
}

// Gives the local wall-clock reading packed into a TGPSTime, not a true GPS instant: at 12:30 UTC
// in a zone two hours ahead it holds 14:30. Such a value must not be converted from GPS to UTC
// again or compared with real GPS times.
TGPSTime MessageTimeNow() {
  const TCurrentTime now;
  const TUtcDateTime utc = GpsToUtc(TGPSTime(now.Seconds()));
  struct tm calendar = {};
  // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2; the
  // return below adds both back.
  calendar.tm_year = utc.year - 1900;
  calendar.tm_mon = utc.month - 1;
  calendar.tm_mday = utc.day;
  calendar.tm_hour = utc.hour;
  calendar.tm_min = utc.minute;
  calendar.tm_sec = utc.second;
  // timegm takes the fields as UTC. mktime would take them as local time, and the zone would be
  // lost in the conversion below.
  const time_t moment = timegm(&calendar);
  struct tm local = {};
  // If the zone conversion fails, the UTC reading is used instead.
  if (localtime_r(&moment, &local) == nullptr) local = calendar;
  return TGPSTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The insertion is the last step that can fail, so on a failure the collection holds no partly
// written message, `out` stays null and the new object is released.
HRESULT AddMessage(const MessageFields& f, IPropertyObject** out) {
  if (out != nullptr) *out = nullptr;
  try {
    ComPtr<IPropertyObjectSet> messages;
    Check(GetMessages(&messages));
    ComPtr<IPropertyObject> message;
    Check(KVCoGetNewObj(CLSID_MsgUser_Message, nullptr, &message));
    // Written before the insertion: the collection's listeners see the
    // message whole.
    Check(SetText(message.Get(), kMessageUserTo, f.to));
    Check(SetText(message.Get(), kMessageUserFrom, f.from));
    Check(SetText(message.Get(), kMessageText, f.text));
    Check(SetWord(message.Get(), kMessageDirection, f.direction));
    Check(message->set_Value(kMessageTime, TBinValue<TGPSTime>(f.time), 0, 1, nullptr));
    Check(SetFlag(message.Get(), kMessageReaded, f.readed));
    Check(SetFlag(message.Get(), kMessageSended, f.sended));
    // 0 means that the journal does not hold the message, which is also a new message's default. A
    // real key is set before the insertion, so listeners can already read it.
    if (f.journal_key != 0) Check(SetMessageJournalKey(message.Get(), f.journal_key));
    Check(messages->insert(message.Get(), 1, nullptr, -1));
    if (out != nullptr) *out = message.Detach();
    return S_OK;
  } catch (HRESULT hr) {
    return hr;
  }
}

// Starts out read and not yet sent, so MessagesToQueueAgain picks it until MarkMessageSent is
// called.
HRESULT AddOutgoingMessage(const YString& to, const YString& from, const YString& text, IPropertyObject** out) {
  return AddMessage({to, from, text, kMessageOutgoing, MessageTimeNow(), true, false}, out);
}

// Starts out unread, so CountUnreadMessages includes it until MarkMessageRead is called.
HRESULT AddIncomingMessage(const YString& to, const YString& from, const YString& text, IPropertyObject** out) {
  return AddMessage({to, from, text, kMessageIncoming, MessageTimeNow(), false, false}, out);
}

HRESULT AddServerReceivedMessage(const YString& job_name, const YString& to, const YString& from,
                                 const YString& text, IPropertyObject** out) {
  // The server goes by its job's name: for the job "office", a message to "office" is incoming and
  // one to "ann" is transit.
  const uint32_t direction = to == job_name ? kMessageIncoming : kMessageTransit;
  return AddMessage({to, from, text, direction, MessageTimeNow(), false, false}, out);
}

// A null message gives the default fields. The journal key is not filled in here;
// MessageJournalKey reads it.
MessageFields ReadMessage(IPropertyObject* message) {
  MessageFields f;
  if (message == nullptr) return f;
  f.to = GetPropertyString(message, kMessageUserTo);
  f.from = GetPropertyString(message, kMessageUserFrom);
  f.text = GetPropertyString(message, kMessageText);
  f.direction = GetPropertyULong(message, kMessageDirection);
  TBinValue<TGPSTime> time;
  if (message->get_Value(kMessageTime, &time, 0) == S_OK) f.time = time.Get();
  f.readed = GetPropertyByte(message, kMessageReaded) != 0;
  f.sended = GetPropertyByte(message, kMessageSended) != 0;
  return f;
}

HRESULT MarkMessageSent(IPropertyObject* message) {
  if (message == nullptr) return E_INVALIDARG;
  return SetFlag(message, kMessageSended, true);
}

// Null or an object of another class fails the cast and gives E_INVALIDARG. The sent flag keeps
// its value; only the reason changes.
HRESULT MarkMessageNotSent(IPropertyObject* message, const YString& reason) {
  auto* kept = dynamic_cast<CMessage*>(message);
  if (kept == nullptr) return E_INVALIDARG;
  kept->SetNotSentReason(reason);
  return S_OK;
}

YString NotSentReason(IPropertyObject* message) {
  const auto* kept = dynamic_cast<const CMessage*>(message);
  return kept != nullptr ? kept->GetNotSentReason() : YString();
}

// 0 stands for a message without a key as well as for null or an object of another class.
uint64_t MessageJournalKey(IPropertyObject* message) {
  const auto* kept = dynamic_cast<const CMessage*>(message);
  return kept != nullptr ? kept->GetJournalKey() : 0;
}

HRESULT SetMessageJournalKey(IPropertyObject* message, uint64_t key) {
  auto* kept = dynamic_cast<CMessage*>(message);
  if (kept == nullptr) return E_INVALIDARG;
  kept->SetJournalKey(key);
  return S_OK;
}

HRESULT MarkMessageRead(IPropertyObject* message) {
  if (message == nullptr) return E_INVALIDARG;
  return SetFlag(message, kMessageReaded, true);
}

uint32_t CountUnreadMessages() {
  ComPtr<IPropertyObjectSet> messages;
  if (FAILED(GetMessages(&messages)) || !messages) return 0;
  uint32_t unread = 0;
  for (uint32_t i = 0, n = messages->count(); i < n; ++i) {
    ComPtr<IPropertyObject> m;
    if (messages->get_at(i, &m) != S_OK || !m) continue;
    // The direction must be checked too: a transit message also starts with its read flag at 0,
    // but is not this user's to read.
    if (GetPropertyULong(m.Get(), kMessageDirection) == kMessageIncoming &&
        GetPropertyByte(m.Get(), kMessageReaded) == 0)
      ++unread;
  }
  return unread;
}

// Picks the unsent messages to deliver again, in the order of the set. An outgoing one is always
// taken, a transit one only if its receiver is known, an incoming one never. Without an
// is_known_user function no transit message is taken. The result holds its own references, so the
// caller may change the set while working through it.
std::vector<ComPtr<IPropertyObject>> MessagesToQueueAgain(IPropertyObjectSet* messages,
                                                         const std::function<bool(const YString&)>& is_known_user) {
  std::vector<ComPtr<IPropertyObject>> again;
  if (messages == nullptr) return again;
  for (uint32_t i = 0, n = messages->count(); i < n; ++i) {
    ComPtr<IPropertyObject> m;
    if (messages->get_at(i, &m) != S_OK || !m) continue;
    if (GetPropertyByte(m.Get(), kMessageSended) != 0) continue;
    const uint32_t direction = GetPropertyULong(m.Get(), kMessageDirection);
    if (direction == kMessageOutgoing ||
        (direction == kMessageTransit && is_known_user &&
         is_known_user(GetPropertyString(m.Get(), kMessageUserTo))))
      again.push_back(m);
  }
  return again;
}
