/*
 * Implements the chat message object, its factory and the shared pair of factory and set that
 * makes up its class collection. The factory binds each property id to a getter and a setter, so
 * code that writes by id ends in the same setters as code that calls them directly. The direction
 * decides which delivery flag applies and which picture is shown.
 */
#include "collaboration/messages/message.h"

#include "collaboration/messages/message_display.h"
#include "collaboration/users/text_member.h"
#include "framework/propobj/value_proxies.h"

TRemoteCollection& MessagesCollection() {
  // Never destroyed, as the other class collections.
  static auto* pair = new TRemoteCollection;
  return *pair;
}

HRESULT CreateMessagesCollection() {
  IPropertyObjectFactory* factory = GetFactory<CMessage>();
  // Checked before the shared pair is touched, so a missing factory leaves the pair as it was.
  if (factory == nullptr) return E_UNEXPECTED;
  TRemoteCollection& pair = MessagesCollection();
  pair.factory = factory;
  // A plain set: messages have no key, and keep their arrival order.
  return KVCoCreatePropertyObjectSet(nullptr, &pair.set);
}

// Value access is registered first; InitMessageDisplay then adds the display entries under the
// same ids. A new property needs a line in both places to be stored and shown.
HRESULT CMessage::CMessageFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "Message");
  if (FAILED(hr)) return hr;
  using P = CMessage;
  using Text = TPropertyProxyImp<P, YString>;
  using Flag = TPropertyProxyImp<P, unsigned char>;
  using Word = TPropertyProxyImp<P, unsigned long>;
  InsertProperty(new Flag(kMessageReaded, "Readed", 0, &P::GetReaded, &P::SetReaded, nullptr));
  InsertProperty(new Text(kMessageText, "Text", 0, &P::GetText, &P::SetText, nullptr));
  InsertProperty(new Text(kMessageUserTo, "UserTo", 0, &P::GetUserTo, &P::SetUserTo, nullptr));
  InsertProperty(new Text(kMessageUserFrom, "UserFrom", 0, &P::GetUserFrom, &P::SetUserFrom, nullptr));
  InsertProperty(new Word(kMessageDirection, "Direction", 0, &P::GetDirection, &P::SetDirection, nullptr));
  InsertProperty(new TPropertyProxyImp<P, TGPSTime>(kMessageTime, "Time", 0, &P::GetTime, &P::SetTime, nullptr));
  InsertProperty(new Flag(kMessageSended, "Sended", 0, &P::GetSended, &P::SetSended, nullptr));
  return InitMessageDisplay(this);
}

HRESULT CMessage::get_Handle(uint32_t* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = 0;
  return S_OK;
}

// An outgoing (1) or transit (2) message gets flag 4 on "Readed", an incoming one (0) gets it on
// "Sended". The flag is added to whatever the base class answers.
uint32_t CMessage::get_value_flags(int32_t id) {
  uint32_t flags = TMapPropertyObjectImp::get_value_flags(id);
  if (id == kMessageReaded && direction_ != kMessageIncoming) flags |= kValueFlagNotApplicable;
  if (id == kMessageSended && direction_ == kMessageIncoming) flags |= kValueFlagNotApplicable;
  return flags;
}

// The direction is itself the picture index: 0, 1 or 2. A larger value, say 3, gives -1, which
// GetImageIndex answers with S_FALSE.
int32_t CMessage::get_image_index() const {
  return direction_ <= kMessageTransit ? static_cast<int32_t>(direction_) : -1;
}

HRESULT CMessage::GetImageIndex(IObjectFilter*, int32_t* index) {
  if (index == nullptr) return E_POINTER;
  *index = get_image_index();
  return *index < 0 ? S_FALSE : S_OK;
}

HRESULT CMessage::SetReaded(const uint8_t& v) { return SetReportedMember(this, readed_, v, kMessageReaded); }
HRESULT CMessage::SetText(const YString& v) { return SetReportedMember(this, text_, v, kMessageText); }
HRESULT CMessage::SetUserTo(const YString& v) { return SetReportedMember(this, user_to_, v, kMessageUserTo); }
HRESULT CMessage::SetUserFrom(const YString& v) { return SetReportedMember(this, user_from_, v, kMessageUserFrom); }
// The member is a uint32_t but the property value travels as unsigned long, so both types are
// named here.
HRESULT CMessage::SetDirection(const uint32_t& v) {
  return SetReportedMember<uint32_t, unsigned long>(this, direction_, v, kMessageDirection);
}
HRESULT CMessage::SetTime(const TGPSTime& v) { return SetReportedMember(this, time_, v, kMessageTime); }
HRESULT CMessage::SetSended(const uint8_t& v) { return SetReportedMember(this, sended_, v, kMessageSended); }

void CMessage::SetNotSentReason(const YString& reason) {
  if (reason == not_sent_reason_) return;
  // Stored before the report below, so that a view reading the reason in answer to it gets the new
  // one.
  not_sent_reason_ = reason;
  // The views show the reason beside the sent flag: they write the row again.
  OnSetValue(kMessageSended, TBinValue<unsigned char>(sended_), TBinValue<unsigned char>(sended_), 0);
}
