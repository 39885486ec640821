/*
 * Gives the two chat classes their look in dialogs and lists: captions, a section, property
 * classes and image lists. Each public function hands a table of entries to InitDisplay, which
 * sets the factory's caption and image function and then inserts one display proxy for each entry.
 * The entries hold functions, not objects, so a property class is made only when its row is
 * reached.
 */
#include "collaboration/messages/message_display.h"

#include <initializer_list>

#include "collaboration/messages/message_ids.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/strings/module_string.h"
#include "platform/dialogs/element_creators.h"
#include "platform/dialogs/image_list.h"
#include "platform/framework/propclass/date_time_property_class.h"
#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/property_class.h"

namespace {

enum : uint32_t {
  kStrGeneral = 105,
  kStrProperties = 149,
  kStrIncoming = 199,  // then "Outgoing", "Transit"
};

// Bitmaps of three 16-pixel pictures each.
constexpr uint32_t kMsgUserBitmap = 2;
// The order of the pictures must follow the direction values, because CMessage::get_image_index
// returns the direction as the index.
constexpr uint32_t kMessageBitmap = 8;
// InitDisplay adds the property id to the section number: the user name (1) gets 4501, the sent
// flag (7) gets 4607. The step of 100 keeps the two classes apart while ids stay below 100.
constexpr int32_t kMsgUserSection = 4500;
constexpr int32_t kMessageSection = 4600;

HRESULT CreateMsgUserImageList(void** out) {
  return KVCreateImageList(GetModuleInstance(), kMsgUserBitmap, out, 16, 10, 10);
}
HRESULT CreateMessageImageList(void** out) {
  return KVCreateImageList(GetModuleInstance(), kMessageBitmap, out, 16, 10, 10);
}

// Yes/no flags chosen from a list of their two items.
class TMessageFlagPropertyClass : public TYesNoPropertyClass {
 public:
  TMessageFlagPropertyClass() { SetElemCreator(new TEnumPropertyDialogElemCreator(this, 0, nullptr)); }
};
// Two types with nothing of their own, so that each flag has its own instantiation of
// CreateEnumPropClass.
class TMessageReadedPropertyClass : public TMessageFlagPropertyClass {};
class TMessageSendedPropertyClass : public TMessageFlagPropertyClass {};

class TMessageDirectionPropClass : public TEnumPropertyClass {
 public:
  TMessageDirectionPropClass() {
    // Loaded once per process, in the language of the first use.
    static const YString* items = [] {
      // The array is never freed, so the pointer given to Init stays valid for the whole process.
      // The index is the direction value: 0 loads string 199, 1 loads 200 and 2 loads 201, so the
      // strings must keep that order.
      auto* texts = new YString[3];
      for (uint32_t i = 0; i < 3; ++i) texts[i] = LoadModuleString(kStrIncoming + i);
      return texts;
    }();
    Init(items, 3, YString(), new TEnumPropertyDialogElemCreator(this, 2, nullptr), false);
  }
};

class TMessageTimePropClass : public TDateTimePropertyClass {
 public:
  TMessageTimePropClass() {
    m_Step = 1000;  // whole seconds
    SetElemCreator(new TStdPropertyDialogElemCreator(nullptr, true));
  }
};

IUnknown* StandardClass() { return CreatePropClass<StdElementPropertyClass>(); }
IUnknown* ReadedClass() { return CreateEnumPropClass<TMessageReadedPropertyClass>(); }
IUnknown* SendedClass() { return CreateEnumPropClass<TMessageSendedPropertyClass>(); }
IUnknown* DirectionClass() { return CreateEnumPropClass<TMessageDirectionPropClass>(); }
IUnknown* TimeClass() { return CreatePropClass<TMessageTimePropClass>(); }

// One row of a display table: the property id, the string id of its caption, the flags passed on
// to the proxy as they are, and the function that makes its property class.
struct Entry {
  int32_t id;
  uint32_t caption;
  uint32_t flags;
  IUnknown* (*property_class)();
};

HRESULT InitDisplay(TMapPropertyObjectFactory* factory, TMapPropertyObjectFactory::ImageListFunction images,
                    int32_t section, std::initializer_list<Entry> entries) {
  factory->SetCaption(LoadModuleString(kStrProperties));
  factory->SetImageListFunction(images);
  const YString section_name = LoadModuleString(kStrGeneral);
  for (const Entry& e : entries) {
    IUnknown* property_class = e.property_class();
    if (property_class == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->InsertProperty(
        new TIfacePropertyProxy(e.id, LoadModuleString(e.caption), e.flags, property_class,
                                TSectionName(section_name, GetModuleInstance(), section, 0, {}), section + e.id));
    // The first failure ends the setup; rows inserted before it stay in the factory.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// Only the two names get a display entry; the status and the linked user object have none here.
HRESULT InitMsgUserDisplay(TMapPropertyObjectFactory* factory) {
  return InitDisplay(factory, &CreateMsgUserImageList, kMsgUserSection,
                     {{kMsgUserName, 125, 1, &StandardClass}, {kMsgUserFullName, 126, 0, &StandardClass}});
}

// The caption ids run in step with the property ids, as 191 + id: the direction (5) has string
// 196. The flags of the text hold the same 128 (0x80) as the other rows, plus two higher bits.
HRESULT InitMessageDisplay(TMapPropertyObjectFactory* factory) {
  return InitDisplay(factory, &CreateMessageImageList, kMessageSection,
                     {{kMessageReaded, 192, 128, &ReadedClass},
                      {kMessageText, 193, 0x30000080, &StandardClass},
                      {kMessageUserTo, 194, 128, &StandardClass},
                      {kMessageUserFrom, 195, 128, &StandardClass},
                      {kMessageDirection, 196, 128, &DirectionClass},
                      {kMessageTime, 197, 128, &TimeClass},
                      {kMessageSended, 198, 128, &SendedClass}});
}
