#include "collaboration/users/users_display.h"

#include "collaboration/users/remote_user_ids.h"
#include "framework/propobj/property_class_creation.h"
#include <initializer_list>

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "collaboration/dialogs/membership_creators.h"
#include "collaboration/dialogs/password_field_hook.h"
#include "platform/dialogs/element_creators.h"
#include "platform/dialogs/image_list.h"
#include "platform/framework/propclass/property_class.h"

namespace {

// String-table ids of the captions.
enum : uint32_t {
  kStrGeneral = 105,
  kStrMemberOfSection = 141,
  kStrMembersSection = 150,
  kStrUserCaption = 225,   // "User"
  kStrGroupCaption = 226,  // "Group"
};

// Bitmap 1: three 16-pixel pictures, three figures (0), two (1), one (2);
// users show 2, groups 1, a grant the picture of what it refers to.
constexpr uint32_t kImagesBitmap = 1;

HRESULT CreateUsersImageList(void** out) {
  return KVCreateImageList(GetModuleInstance(), kImagesBitmap, out, 16, 10, 10);
}

// What every class registers before its sections: its caption (none for
// grants) and its images.
void InitClassDisplay(TMapPropertyObjectFactory* factory, uint32_t caption) {
  if (caption != 0) factory->SetCaption(LoadModuleString(caption));
  factory->SetImageListFunction(&CreateUsersImageList);
}
// The entries' own captions sit from 231 on: 151-159 belong to the
// exchange-XML filters and the remote client's options.

// The referenced user or group of a grant is shown, never edited here.
class CRemRightsObjectDialogElemCreator : public TPropertyDialogElemCreator {
 public:
  HRESULT create_element(IPropertyObjectSet*, int32_t, int32_t, uint32_t, IUnknown*, POExecutionContext*,
                         IDialogElement** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
};

class TPlainPropertyClass : public TPropertyClass {
 public:
  explicit TPlainPropertyClass(TPropertyDialogElemCreator* creator = nullptr) : TPropertyClass(nullptr, creator) {}
};

// The password is typed into a masked field; its text form stays the
// plain password.
class TRemoteUserPassPropClass : public TPropertyClass {
 public:
  TRemoteUserPassPropClass()
      : TPropertyClass(nullptr, new TStdPropertyDialogElemCreator(&CRemoteUserPassDialogElemHook::Instance(), true)) {}
};

IUnknown* StandardClass() { return CreatePropClass<StdElementPropertyClass>(); }
IUnknown* PasswordClass() { return CreatePropClass<TRemoteUserPassPropClass>(); }
IUnknown* GroupsClass() { return CreatePropClass<TPlainPropertyClass>(new CGroupsPropertyDialogElemCreator); }
IUnknown* UsersClass() { return CreatePropClass<TPlainPropertyClass>(new CUsersPropertyDialogElemCreator); }
IUnknown* RightsObjectClass() {
  return CreatePropClass<TPlainPropertyClass>(new CRemRightsObjectDialogElemCreator);
}

struct Entry {
  int32_t id;
  uint32_t caption;
  uint32_t flags;
  IUnknown* (*property_class)();
};

HRESULT AddSection(TMapPropertyObjectFactory* factory, uint32_t section_caption, int32_t section,
                   std::initializer_list<Entry> entries) {
  const YString section_name = LoadModuleString(section_caption);
  for (const Entry& e : entries) {
    IUnknown* property_class = e.property_class();
    if (property_class == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->InsertProperty(new TIfacePropertyProxy(e.id, LoadModuleString(e.caption), e.flags,
                                                                 property_class, section_name, section + e.id));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT InitUserDisplay(TMapPropertyObjectFactory* factory) {
  InitClassDisplay(factory, kStrUserCaption);
  HRESULT hr = AddSection(factory, kStrGeneral, kUserGeneralSection,
                          {{kRemoteName, 231, 1, &StandardClass},
                           {kRemoteFullName, 232, 0, &StandardClass},
                           {kRemoteDescription, 233, 0x30000000, &StandardClass},
                           {kRemotePassword, 234, 0, &PasswordClass}});
  if (FAILED(hr)) return hr;
  return AddSection(factory, kStrMemberOfSection, kUserMemberOfSection,
                    {{kRemoteMembership, 235, 0x10000, &GroupsClass}});
}

HRESULT InitGroupDisplay(TMapPropertyObjectFactory* factory) {
  InitClassDisplay(factory, kStrGroupCaption);
  HRESULT hr = AddSection(factory, kStrGeneral, kGroupGeneralSection,
                          {{kRemoteName, 236, 1, &StandardClass}, {kRemoteDescription, 233, 0x30000000, &StandardClass}});
  if (FAILED(hr)) return hr;
  return AddSection(factory, kStrMembersSection, kGroupMembersSection,
                    {{kRemoteMembership, 237, 0x10000, &UsersClass}});
}

HRESULT InitRightsDisplay(TMapPropertyObjectFactory* factory) {
  InitClassDisplay(factory, 0);
  return AddSection(factory, kStrGeneral, kRightsGeneralSection,
                    {{kRemoteRights, 238, 0, &StandardClass}, {kRemoteObject, 239, 0x8000, &RightsObjectClass}});
}
