#include "collaboration/messages/msg_user.h"

#include "collaboration/messages/message.h"
#include "collaboration/messages/message_display.h"
#include "collaboration/users/remote_user_ids.h"
#include "collaboration/users/text_member.h"
#include "framework/propobj/object_proxies.h"
#include "framework/propobj/property_access.h"
#include "framework/propobj/value_proxies.h"

TRemoteCollection& MessageUsersCollection() {
  // Never destroyed, as the other class collections.
  static auto* pair = new TRemoteCollection;
  return *pair;
}

HRESULT CreateMessageUsersCollection() {
  IPropertyObjectFactory* factory = GetFactory<CMsgUser>();
  if (factory == nullptr) return E_UNEXPECTED;
  TRemoteCollection& pair = MessageUsersCollection();
  pair.factory = factory;
  // Keyed by name: the connections find their users by it.
  return KVCoCreateMapPropertyObjectSet(factory, 1, kMsgUserName, 1, &pair.set);
}

HRESULT CMsgUser::CMsgUserFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "MsgUser");
  if (FAILED(hr)) return hr;
  using P = CMsgUser;
  using Text = TPropertyProxyImp<P, YString>;
  InsertProperty(new TPropertyProxyImp<P, unsigned long>(kMsgUserStatus, "Status", 0, &P::GetStatus, &P::SetStatus,
                                                         nullptr));
  InsertProperty(
      new TObjectPropertyProxyImp<P>(kMsgUserUser, "User", 0x5038, &P::GetUser, &P::SetUser, CLSID_RemoteUser));
  InsertProperty(new Text(kMsgUserName, "Name", 0, &P::GetName, &P::SetName, nullptr));
  InsertProperty(new Text(kMsgUserFullName, "FullName", 0, &P::GetFullName, &P::SetFullName, nullptr));
  return InitMsgUserDisplay(this);
}

HRESULT CMsgUser::FinalConstruct() {
  HRESULT hr = TMapPropertyObjectImp::FinalConstruct();
  if (FAILED(hr)) return hr;
  // A message user without the messages would count nothing: it is made
  // only when the collection can be had. The message class's factory must
  // exist first, or the framework would answer a collection of its own.
  if (GetFactory<CMessage>() == nullptr) return E_UNEXPECTED;
  hr = KVCoGetClassCollection(CLSID_MsgUser_Message, &messages_);
  if (FAILED(hr)) return hr;
  if (!messages_) return E_UNEXPECTED;
  return messages_events_.Attach(messages_.Get());
}

void CMsgUser::FinalRelease() {
  if (messages_) messages_events_.Detach(messages_.Get());
  messages_.Reset();
  unread_.clear();
}

HRESULT CMsgUser::get_Handle(uint32_t* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = 0;
  return S_OK;
}

int32_t CMsgUser::get_image_index() const {
  if (unread_count_ != 0) return kMsgUserPictureUnread;
  if (status_ == kMsgUserOnline) return kMsgUserPictureOnline;
  if (status_ == kMsgUserOffline) return kMsgUserPictureOffline;
  return -1;
}

HRESULT CMsgUser::GetImageIndex(IObjectFilter*, int32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = get_image_index();
  return *index < 0 ? S_FALSE : S_OK;
}

HRESULT CMsgUser::SetStatus(const uint32_t& v) {
  if (status_ == v) return S_OK;
  HRESULT hr = SetReportedMember<uint32_t, unsigned long>(this, status_, v, kMsgUserStatus);
  // The change itself is told first, then the picture.
  PictureChanged();
  return hr;
}

HRESULT CMsgUser::SetUser(IPropertyObject* user) {
  user_ = user;
  // The effective name may have changed with it.
  Recount();
  return S_OK;
}

YString CMsgUser::GetName() const {
  if (user_) return GetPropertyString(user_.Get(), kRemoteName);
  return name_;
}

HRESULT CMsgUser::SetName(const YString& v) {
  if (user_) return SetPropertyRaw(user_.Get(), kRemoteName, &v, true);
  if (name_ == v) return S_OK;
  name_ = v;
  Recount();
  return S_OK;
}

YString CMsgUser::GetFullName() const {
  if (user_) return GetPropertyString(user_.Get(), kRemoteFullName);
  return YString();
}

HRESULT CMsgUser::SetFullName(const YString& v) {
  // Without a remote user there is nowhere to keep it: ignored.
  if (user_) return SetPropertyRaw(user_.Get(), kRemoteFullName, &v, true);
  return S_OK;
}

bool CMsgUser::CountsAsUnread(IPropertyObject* message) const {
  if (message == nullptr) return false;
  if (GetPropertyULong(message, kMessageDirection) != kMessageIncoming) return false;
  if (GetPropertyByte(message, kMessageReaded) != 0) return false;
  return GetPropertyString(message, kMessageUserFrom) == GetName();
}

void CMsgUser::PictureChanged() { SendPost(kActionPictureChanged, 1, 0, nullptr, 0); }

void CMsgUser::Recount() {
  if (!messages_) return;
  std::unordered_set<IUnknown*> now;
  const uint32_t n = messages_->count();
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> m;
    if (messages_->get_at(i, &m) != S_OK || !m) continue;
    if (CountsAsUnread(m.Get())) now.insert(static_cast<IUnknown*>(m.Get()));
  }
  if (now == unread_) return;
  unread_ = std::move(now);
  unread_count_ = static_cast<int32_t>(unread_.size());
  PictureChanged();
}

HRESULT CMsgUser::ReceivePostC(const TModifyPost& post) {
  // Only posts about the message collection's members count here.
  if (post.GetSource() != static_cast<IUnknown*>(messages_.Get())) return S_OK;
  ComPtr<IPropertyObject> message;
  if (IUnknown* object = post.GetObject()) object->QueryInterface(IID_OF(IPropertyObject), message.AsVoidOut());
  if (!message) return S_OK;
  IUnknown* key = static_cast<IUnknown*>(message.Get());
  const int32_t action = post.GetAction();
  bool counted;
  if (action == kActionErased || action == kActionDestroyed) {
    counted = false;
  } else if (action == kActionInserted || action > 0) {
    // Any change of a member may move it in or out of the unread state;
    // the count follows only a real move.
    counted = CountsAsUnread(message.Get());
  } else {
    return S_OK;
  }
  const bool was = unread_.count(key) != 0;
  if (counted == was) return S_OK;
  if (counted)
    unread_.insert(key);
  else
    unread_.erase(key);
  unread_count_ = static_cast<int32_t>(unread_.size());
  PictureChanged();
  return S_OK;
}
