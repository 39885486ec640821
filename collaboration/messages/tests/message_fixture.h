// The VumoData module with its chat collections emptied after each test.
#pragma once

#include "collaboration/messages/message_model.h"
#include "collaboration/tests/vumo_module_fixture.h"
#include "framework/propobj/property_access.h"
#include "platform/framework/image_index.h"

class MessagesTest : public VumoModuleTest {
 protected:
  void TearDown() override {
    // Users first: they listen to the messages.
    for (REFCLSID clsid : {CLSID_MsgUser, CLSID_MsgUser_Message}) {
      ComPtr<IPropertyObjectSet> set = Collection(clsid);
      if (set) set->flush(0, nullptr);
    }
    VumoModuleTest::TearDown();
  }

  static uint8_t Byte(IPropertyObject* o, int32_t id) { return GetPropertyByte(o, id); }
  static HRESULT SetByte(IPropertyObject* o, int32_t id, uint8_t v) {
    return o->set_Value(id, TBinValue<unsigned char>(v), 0, 1, nullptr);
  }
  static HRESULT SetWord(IPropertyObject* o, int32_t id, uint32_t v) {
    return o->set_Value(id, TBinValue<unsigned long>(v), 0, 1, nullptr);
  }
  static int32_t Picture(IPropertyObject* o) {
    ComPtr<IPropertyObjectImageIndex> pictured;
    if (FAILED(o->QueryInterface(IID_OF(IPropertyObjectImageIndex), pictured.AsVoidOut())) || !pictured) return -99;
    int32_t index = -99;
    pictured->GetImageIndex(nullptr, &index);
    return index;
  }
  ComPtr<IPropertyObject> NewMessageUser(const char* name, uint32_t status = kMsgUserOffline) {
    ComPtr<IPropertyObject> user;
    EXPECT_EQ(AddMessageUser(name, nullptr, status, &user), S_OK);
    return user;
  }
  ComPtr<IPropertyObject> Incoming(const char* from, const char* text = "hello", const char* to = "me") {
    ComPtr<IPropertyObject> m;
    EXPECT_EQ(AddIncomingMessage(to, from, text, &m), S_OK);
    return m;
  }
};
