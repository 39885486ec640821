// Message users and messages as the chat uses them: names through the
// linked remote user, presence and unread counts shown as pictures, the
// value flags and texts of a message, and the calls the connections make.
#include <string>

#include "collaboration/messages/tests/message_fixture.h"
#include "platform/dialogs/image_list.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/com/guid_text.h"
#include "platform/objcore/gps_time.h"
#include "platform/objcore/resources.h"

namespace {

using MessageUsers = MessagesTest;
using Messages = MessagesTest;

// The module's type library, as its registration reads it, names both
// chat classes under the class ids the module creates them by.
TEST_F(MessageUsers, TheTypeLibraryListsBothChatClasses) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  HINSTANCE module = GetModuleHandle(std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so");
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(FindResource(module, "TYPELIB", 1, LANG_NEUTRAL_ID, &data, &size), S_OK);
  const std::string library(reinterpret_cast<const char*>(data), size);
  for (const auto& [clsid, name, text] :
       {std::tuple{CLSID_MsgUser, "MsgUser", "MsgUser Class"},
        std::tuple{CLSID_MsgUser_Message, "MsgUser_Message", "MsgUser Message Class"}}) {
    const std::string line = "coclass\t" + kv::GuidToText(clsid) + "\t" + name + "\t" + text + "\n";
    EXPECT_NE(library.find(line), std::string::npos) << line << library;
  }
}

TEST_F(MessageUsers, LinkedRemoteUserGivesAndTakesNameAndFullName) {
  ComPtr<IPropertyObject> remote = Shared(CLSID_RemoteUser, "alice");
  ASSERT_EQ(SetText(remote.Get(), kRemoteFullName, "Alice Smith"), S_OK);
  ComPtr<IPropertyObject> user;
  ASSERT_EQ(AddMessageUser("", remote.Get(), kMsgUserOnline, &user), S_OK);
  EXPECT_EQ(Text(user.Get(), kMsgUserName), "alice");
  EXPECT_EQ(Text(user.Get(), kMsgUserFullName), "Alice Smith");
  EXPECT_EQ(FindMessageUser("alice").Get(), user.Get());

  // Renaming the message user renames the remote user ...
  ASSERT_EQ(SetText(user.Get(), kMsgUserName, "alicia"), S_OK);
  EXPECT_EQ(Text(remote.Get(), kRemoteName), "alicia");
  ASSERT_EQ(SetText(user.Get(), kMsgUserFullName, "Alicia Smith"), S_OK);
  EXPECT_EQ(Text(remote.Get(), kRemoteFullName), "Alicia Smith");
  // ... and follows a rename of the remote user.
  ASSERT_EQ(SetText(remote.Get(), kRemoteName, "ali"), S_OK);
  EXPECT_EQ(Text(user.Get(), kMsgUserName), "ali");
}

TEST_F(MessageUsers, WithoutRemoteUserFullNameIsEmptyAndWritesAreIgnored) {
  ComPtr<IPropertyObject> user = NewMessageUser("RemoteServerJob");
  EXPECT_EQ(Text(user.Get(), kMsgUserName), "RemoteServerJob");
  EXPECT_EQ(SetText(user.Get(), kMsgUserFullName, "The server"), S_OK);
  EXPECT_EQ(Text(user.Get(), kMsgUserFullName), "");
}

TEST_F(MessageUsers, StatusShowsAsPictureAndIsPostedOnce) {
  ComPtr<IPropertyObject> user = NewMessageUser("bob");
  PostRecorder posts;
  TPropertyObjectEventsImpl events(&posts);
  ASSERT_EQ(events.Attach(user.Get()), S_OK);
  EXPECT_EQ(Picture(user.Get()), kMsgUserPictureOffline);
  ASSERT_EQ(SetMessageUserStatus("bob", kMsgUserOnline), S_OK);
  EXPECT_EQ(Picture(user.Get()), kMsgUserPictureOnline);
  EXPECT_EQ(std::count(posts.actions.begin(), posts.actions.end(), kActionPictureChanged), 1);
  EXPECT_EQ(std::count(posts.actions.begin(), posts.actions.end(), kMsgUserStatus), 1);
  // The same status again tells nobody anything.
  ASSERT_EQ(SetMessageUserStatus("bob", kMsgUserOnline), S_OK);
  EXPECT_EQ(posts.actions.size(), 2u);
  // A status without a picture of its own.
  ASSERT_EQ(SetWord(user.Get(), kMsgUserStatus, 5), S_OK);
  EXPECT_EQ(Picture(user.Get()), -1);
  events.DetachAll();
  EXPECT_EQ(SetMessageUserStatus("nobody", kMsgUserOnline), S_FALSE);
}

TEST_F(MessageUsers, NamesAreFoundExactlyAndRemovedByName) {
  NewMessageUser("bob");
  EXPECT_FALSE(FindMessageUser("Bob"));
  EXPECT_EQ(AddMessageUser("bob", nullptr, kMsgUserOnline), S_FALSE);
  EXPECT_EQ(Collection(CLSID_MsgUser)->count(), 1u);
  EXPECT_EQ(RemoveMessageUser("Bob"), S_FALSE);
  EXPECT_EQ(RemoveMessageUser("bob"), S_OK);
  EXPECT_FALSE(FindMessageUser("bob"));
}

TEST_F(MessageUsers, UnreadIncomingMessagesShowTheEnvelopeUntilRead) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice", kMsgUserOnline);
  ComPtr<IPropertyObject> bob = NewMessageUser("bob", kMsgUserOnline);
  ComPtr<IPropertyObject> first = Incoming("alice");
  ComPtr<IPropertyObject> second = Incoming("alice");
  EXPECT_EQ(GetUnreadCount(alice.Get()), 2);
  EXPECT_EQ(GetUnreadCount(bob.Get()), 0);
  EXPECT_EQ(Picture(alice.Get()), kMsgUserPictureUnread);
  EXPECT_EQ(CountUnreadMessages(), 2u);

  ASSERT_EQ(MarkMessageRead(first.Get()), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 1);
  ASSERT_EQ(MarkMessageRead(second.Get()), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 0);
  EXPECT_EQ(Picture(alice.Get()), kMsgUserPictureOnline);
}

TEST_F(MessageUsers, CountMovesOnlyWhenReadStateReallyChanges) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  ComPtr<IPropertyObject> m = Incoming("alice");
  PostRecorder posts;
  TPropertyObjectEventsImpl events(&posts);
  ASSERT_EQ(events.Attach(alice.Get()), S_OK);
  // Other changes of an unread message leave the count alone.
  ASSERT_EQ(SetText(m.Get(), kMessageText, "edited"), S_OK);
  ASSERT_EQ(MarkMessageSent(m.Get()), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 1);
  EXPECT_TRUE(posts.actions.empty());
  // Unread again after read: counted again, once.
  ASSERT_EQ(MarkMessageRead(m.Get()), S_OK);
  ASSERT_EQ(SetByte(m.Get(), kMessageReaded, 0), S_OK);
  ASSERT_EQ(SetByte(m.Get(), kMessageReaded, 0), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 1);
  EXPECT_EQ(posts.actions, (std::vector<int32_t>{kActionPictureChanged, kActionPictureChanged}));
  // A message that turns out to come from someone else leaves alice's
  // count.
  ASSERT_EQ(SetText(m.Get(), kMessageUserFrom, "bob"), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 0);
  events.DetachAll();
}

TEST_F(MessageUsers, RemovingAnUnreadMessageLowersTheCount) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  ComPtr<IPropertyObject> m = Incoming("alice");
  Incoming("alice");
  ASSERT_EQ(Collection(CLSID_MsgUser_Message)->erase(m.Get(), 1, nullptr), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 1);
}

TEST_F(MessageUsers, OnlyIncomingUnreadMessagesFromTheExactNameCount) {
  ComPtr<IPropertyObject> alice = NewMessageUser("alice");
  Incoming("Alice");
  ASSERT_EQ(AddOutgoingMessage("bob", "alice", "hi"), S_OK);
  ASSERT_EQ(AddServerReceivedMessage("Job", "bob", "alice", "via server"), S_OK);  // transit
  ASSERT_EQ(AddMessage({"me", "alice", "old", kMessageIncoming, TGPSTime(), true, false}), S_OK);
  EXPECT_EQ(GetUnreadCount(alice.Get()), 0);
  // A user made after the messages came counts them too.
  Incoming("carol");
  EXPECT_EQ(GetUnreadCount(NewMessageUser("carol").Get()), 1);
}

TEST_F(Messages, CreatorsFillDirectionReadFlagAndTime) {
  const TGPSTimeNS fixed(1400000000, 0);
  KVSetCurrentTimeForTests(&fixed);
  struct Case {
    const char* what;
    HRESULT (*make)(IPropertyObject**);
    uint32_t direction;
    bool readed;
  };
  const Case cases[] = {
      {"outgoing", [](IPropertyObject** o) { return AddOutgoingMessage("bob", "alice", "t", o); }, kMessageOutgoing,
       true},
      {"incoming", [](IPropertyObject** o) { return AddIncomingMessage("alice", "bob", "t", o); }, kMessageIncoming,
       false},
      {"to the server", [](IPropertyObject** o) { return AddServerReceivedMessage("Job", "Job", "bob", "t", o); },
       kMessageIncoming, false},
      {"through the server",
       [](IPropertyObject** o) { return AddServerReceivedMessage("Job", "alice", "bob", "t", o); }, kMessageTransit,
       false},
      {"to a job of another case",
       [](IPropertyObject** o) { return AddServerReceivedMessage("Job", "job", "bob", "t", o); }, kMessageTransit,
       false},
  };
  for (const Case& c : cases) {
    ComPtr<IPropertyObject> m;
    ASSERT_EQ(c.make(&m), S_OK) << c.what;
    const MessageFields f = ReadMessage(m.Get());
    EXPECT_EQ(f.direction, c.direction) << c.what;
    EXPECT_EQ(f.readed, c.readed) << c.what;
    EXPECT_FALSE(f.sended) << c.what;
    EXPECT_EQ(f.text, "t");
    EXPECT_EQ(f.time, MessageTimeNow()) << c.what;
    EXPECT_EQ(Collection(CLSID_MsgUser_Message)->contains(m.Get()), S_OK);
  }
  KVSetCurrentTimeForTests(nullptr);
}

TEST_F(Messages, InsertionIsPostedWithTheMessageComplete) {
  ComPtr<IPropertyObjectSet> messages = Collection(CLSID_MsgUser_Message);
  struct Seen : TPOPostTarget {
    HRESULT ReceivePostC(const TModifyPost& post) override {
      ComPtr<IPropertyObject> m;
      post.GetObject()->QueryInterface(IID_OF(IPropertyObject), m.AsVoidOut());
      if (post.GetAction() == kActionInserted) text = GetPropertyString(m.Get(), kMessageText);
      return S_OK;
    }
    YString text;
  } seen;
  TPropertyObjectEventsImpl events(&seen);
  ASSERT_EQ(events.Attach(messages.Get()), S_OK);
  ASSERT_EQ(AddIncomingMessage("me", "bob", "whole"), S_OK);
  EXPECT_EQ(seen.text, "whole");
  events.DetachAll();
}

TEST_F(Messages, ReadAndSentFlagsApplyByDirection) {
  struct Case {
    uint32_t direction;
    bool readed_applies;
    bool sended_applies;
    int32_t picture;
  };
  const Case cases[] = {{kMessageIncoming, true, false, 0},
                        {kMessageOutgoing, false, true, 1},
                        {kMessageTransit, false, true, 2},
                        {7, false, true, -1}};
  for (const Case& c : cases) {
    ComPtr<IPropertyObject> m;
    ASSERT_EQ(AddMessage({"a", "b", "t", c.direction, TGPSTime(), false, false}, &m), S_OK);
    EXPECT_EQ((m->get_value_flags(kMessageReaded) & kValueFlagNotApplicable) == 0, c.readed_applies) << c.direction;
    EXPECT_EQ((m->get_value_flags(kMessageSended) & kValueFlagNotApplicable) == 0, c.sended_applies) << c.direction;
    EXPECT_EQ(m->get_value_flags(kMessageText) & kValueFlagNotApplicable, 0u);
    EXPECT_EQ(Picture(m.Get()), c.picture) << c.direction;
  }
}

TEST_F(Messages, WritingTheSameValueAgainTellsNobody) {
  ComPtr<IPropertyObject> m = Incoming("bob", "same");
  PostRecorder posts;
  TPropertyObjectEventsImpl events(&posts);
  ASSERT_EQ(events.Attach(m.Get()), S_OK);
  ASSERT_EQ(SetText(m.Get(), kMessageText, "same"), S_OK);
  ASSERT_EQ(SetByte(m.Get(), kMessageReaded, 0), S_OK);
  ASSERT_EQ(SetWord(m.Get(), kMessageDirection, kMessageIncoming), S_OK);
  ASSERT_EQ(m->set_Value(kMessageTime, TBinValue<TGPSTime>(ReadMessage(m.Get()).time), 0, 1, nullptr), S_OK);
  EXPECT_TRUE(posts.actions.empty());
  ASSERT_EQ(SetText(m.Get(), kMessageText, "other"), S_OK);
  EXPECT_EQ(posts.actions, std::vector<int32_t>{kMessageText});
  events.DetachAll();
}

TEST_F(Messages, ValuesOfTheWrongTypeAreRefused) {
  ComPtr<IPropertyObject> m = Incoming("bob");
  EXPECT_EQ(m->set_Value(kMessageReaded, TBinValue<YString>("1"), 0, 1, nullptr), MakeHResult(0x80040401u));
  EXPECT_EQ(m->set_Value(kMessageTime, TBinValue<YString>("now"), 0, 1, nullptr), MakeHResult(0x80040401u));
}

TEST_F(Messages, DirectionAndTimeShowAsTexts) {
  ComPtr<IPropertyObjectFactory> factory;
  ASSERT_EQ(KVCoGetClassObject(CLSID_MsgUser_Message, &factory, env_.Get()), S_OK);
  TComPropertyClass direction(factory.Get(), kMessageDirection);
  ASSERT_TRUE(direction);
  const char* names[] = {"Incoming", "Outgoing", "Transit"};
  for (uint32_t d = 0; d < 3; ++d) {
    TBinValue<unsigned long> value(d);
    YString text;
    ASSERT_EQ(direction.as_text(text, value, value.GetDescr(), 0, env_.Get()), S_OK);
    EXPECT_EQ(text, names[d]);
  }
  TComPropertyClass time(factory.Get(), kMessageTime);
  TBinValue<TGPSTime> value(TGPSTime(2026, 12, 13, 9, 5, 7));
  YString text;
  ASSERT_EQ(time.as_text(text, value, value.GetDescr(), 0, env_.Get()), S_OK);
  EXPECT_EQ(text, "2026-12-13 09:05:07");
  TComPropertyClass readed(factory.Get(), kMessageReaded);
  TBinValue<unsigned char> yes(1);
  ASSERT_EQ(readed.as_text(text, yes, yes.GetDescr(), 0, env_.Get()), S_OK);
  EXPECT_EQ(text, "Yes");
}

TEST_F(Messages, UnsentOutgoingAndKnownTransitMessagesAreQueuedAgain) {
  ComPtr<IPropertyObject> out_unsent, out_sent, transit_known, transit_unknown, incoming;
  ASSERT_EQ(AddOutgoingMessage("bob", "Job", "1", &out_unsent), S_OK);
  ASSERT_EQ(AddOutgoingMessage("bob", "Job", "2", &out_sent), S_OK);
  ASSERT_EQ(MarkMessageSent(out_sent.Get()), S_OK);
  ASSERT_EQ(AddServerReceivedMessage("Job", "alice", "bob", "3", &transit_known), S_OK);
  ASSERT_EQ(AddServerReceivedMessage("Job", "ghost", "bob", "4", &transit_unknown), S_OK);
  ASSERT_EQ(AddServerReceivedMessage("Job", "Job", "bob", "5", &incoming), S_OK);
  auto again = MessagesToQueueAgain(Collection(CLSID_MsgUser_Message).Get(),
                                    [](const YString& name) { return name == "alice" || name == "bob"; });
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].Get(), out_unsent.Get());
  EXPECT_EQ(again[1].Get(), transit_known.Get());
}

TEST_F(MessageUsers, ClassesShowTheirPropertiesUnderTheModulesCaptions) {
  ComPtr<IPropertyObjectFactory> users, messages;
  ASSERT_EQ(KVCoGetClassObject(CLSID_MsgUser, &users, env_.Get()), S_OK);
  ASSERT_EQ(KVCoGetClassObject(CLSID_MsgUser_Message, &messages, env_.Get()), S_OK);
  EXPECT_EQ(KVGetClassCaption(users.Get()), "Properties");
  EXPECT_EQ(KVGetClassCaption(messages.Get()), "Properties");
  for (IPropertyObjectFactory* f : {users.Get(), messages.Get()}) {
    void* made = nullptr;
    ASSERT_EQ(f->CreateImageList(&made), S_OK);
    EXPECT_EQ(ImageList_GetImageCount(static_cast<HIMAGELIST>(made)), 3);
    ImageList_Destroy(static_cast<HIMAGELIST>(made));
  }
}

}  // namespace
