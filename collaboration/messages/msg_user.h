// A message user: one correspondent in the chat, usually standing for a
// remote user. It carries the correspondent's presence and counts the
// unread incoming messages from him, and shows both as its picture. Message
// users live only in their class collection (keyed by name).
#pragma once

#include <unordered_set>

#include "collaboration/messages/message_ids.h"
#include "collaboration/messages/msg_user_state.h"
#include "collaboration/users/remote_collections.h"
#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/image_index.h"

TRemoteCollection& MessageUsersCollection();
HRESULT CreateMessageUsersCollection();

class CMsgUser : public TComObjectRoot,
                 public TMapPropertyObject,
                 public TPOPostTarget,
                 public IPropertyObjectImageIndex,
                 public IMsgUserState,
                 public CPropertyObjectCoClass<CMsgUser> {
 public:
  class CMsgUserFactory : public TCollectionFactoryImp<CMsgUser> {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = CMsgUserFactory;
  KV_DECLARE_REGISTRY_RESOURCEID(131)
  KV_BEGIN_CATEGORY_MAP(CMsgUser)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_MsgUser; }
  static TRemoteCollection& Collection() { return MessageUsersCollection(); }
  static HRESULT CreateCollection() { return CreateMessageUsersCollection(); }

  CMsgUser() : messages_events_(this) {}
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject, IPropertyObjectImageIndex, IMsgUserState>(this, iid, ppv);
  }
  // Listens to the message collection from here on.
  HRESULT FinalConstruct();
  void FinalRelease();

  HRESULT get_Handle(uint32_t* handle) override;
  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return static_cast<IPropertyObject*>(this); }

  // IPropertyObjectImageIndex: online, offline, unread (kMsgUserPicture...).
  HRESULT GetImageIndex(IObjectFilter* filter, int32_t* index) override;
  int32_t get_image_index() const;
  // IMsgUserState
  int32_t GetUnreadCount() override { return unread_count_; }

  uint32_t GetStatus() const { return status_; }
  HRESULT SetStatus(const uint32_t& v);
  IPropertyObject* GetUser() const { return user_.Get(); }
  HRESULT SetUser(IPropertyObject* user);
  // The linked remote user's login name while one is linked, else the own
  // name.
  YString GetName() const;
  HRESULT SetName(const YString& v);
  YString GetFullName() const;
  HRESULT SetFullName(const YString& v);

 private:
  // Whether the message counts as unread for this user: incoming, not read,
  // from this user's effective name (compared exactly).
  bool CountsAsUnread(IPropertyObject* message) const;
  void Recount();
  void PictureChanged();

  uint32_t status_ = kMsgUserOffline;
  ComPtr<IPropertyObjectSet> messages_;
  ComPtr<IPropertyObject> user_;
  // The messages counted now: the count moves only when a message really
  // enters or leaves this state.
  std::unordered_set<IUnknown*> unread_;
  int32_t unread_count_ = 0;
  TPropertyObjectEventsImpl messages_events_;
  YString name_;
};
