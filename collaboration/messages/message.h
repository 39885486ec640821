// One chat message: sender and receiver names, text, time, direction and
// the two delivery flags "read" and "sent". Messages live only in their
// class collection (a plain set, in arrival order); the remote server keeps
// it in its history store.
#pragma once

#include "collaboration/messages/message_ids.h"
#include "collaboration/users/remote_collections.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/image_index.h"
#include "platform/objcore/gps_time.h"

TRemoteCollection& MessagesCollection();
HRESULT CreateMessagesCollection();

class CMessage : public TComObjectRoot,
                 public TMapPropertyObject,
                 public IPropertyObjectImageIndex,
                 public CPropertyObjectCoClass<CMessage> {
 public:
  class CMessageFactory : public TCollectionFactoryImp<CMessage> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = CMessageFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(132)
  KV_BEGIN_CATEGORY_MAP(CMessage)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_MsgUser_Message; }
  static TRemoteCollection& Collection() { return MessagesCollection(); }
  static HRESULT CreateCollection() { return CreateMessagesCollection(); }

  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject, IPropertyObjectImageIndex>(this, iid, ppv);
  }

  HRESULT get_Handle(uint32_t* handle) override;
  // The read flag does not apply to a message that is not incoming, the
  // sent flag not to one that is.
  uint32_t get_value_flags(int32_t id) override;
  HRESULT GetImageIndex(IObjectFilter* filter, int32_t* index) override;
  int32_t get_image_index() const;

  uint8_t GetReaded() const { return readed_; }
  HRESULT SetReaded(const uint8_t& v);
  YString GetText() const { return text_; }
  HRESULT SetText(const YString& v);
  YString GetUserTo() const { return user_to_; }
  HRESULT SetUserTo(const YString& v);
  YString GetUserFrom() const { return user_from_; }
  HRESULT SetUserFrom(const YString& v);
  uint32_t GetDirection() const { return direction_; }
  HRESULT SetDirection(const uint32_t& v);
  TGPSTime GetTime() const { return time_; }
  HRESULT SetTime(const TGPSTime& v);
  uint8_t GetSended() const { return sended_; }
  HRESULT SetSended(const uint8_t& v);
  // Why the message was given up unsent, for the views; empty while it may
  // still go. Not a property: the history keeps "Sended" 0 alone.
  const YString& GetNotSentReason() const { return not_sent_reason_; }
  void SetNotSentReason(const YString& reason);
  // How the server's history journal names the message (history_journal.h);
  // 0 for one it does not hold. Not a property: the store keeps no key.
  uint64_t GetJournalKey() const { return journal_key_; }
  void SetJournalKey(uint64_t key) { journal_key_ = key; }

 private:
  uint8_t readed_ = 0;
  YString text_;
  YString user_to_;
  YString user_from_;
  uint32_t direction_ = kMessageIncoming;
  TGPSTime time_;
  uint8_t sended_ = 0;
  YString not_sent_reason_;
  uint64_t journal_key_ = 0;
};
