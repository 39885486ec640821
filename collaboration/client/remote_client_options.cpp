/*
 * Stores changes to the four login options and builds the factory that describes them. The factory
 * registers each option twice under one id: first a text proxy bound to the getter and setter,
 * then an interface proxy carrying its label, dialog section and editing class. All four setters
 * end in one shared routine, which reports a change with the old and new values.
 */
#include "collaboration/client/remote_client_options.h"

#include "collaboration/dialogs/password_field_hook.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/propobj/value_proxies.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/element_creators.h"
#include "platform/framework/propclass/property_class.h"
#include "platform/framework/propclass/section_name.h"
#include "platform/framework/property_proxy.h"

namespace {

// The password is typed into a masked field (it would otherwise stand in
// the clear on the screen); the option keeps the clear text the login needs.
class TClientPasswordPropertyClass : public TPropertyClass {
 public:
  TClientPasswordPropertyClass()
      : TPropertyClass(nullptr, new TStdPropertyDialogElemCreator(&CRemoteUserPassDialogElemHook::Instance(), true)) {}
};

}  // namespace

TRemoteClientOptions::TRemoteClientOptions() = default;

// Setting an equal value returns S_OK without a notification. The member is passed by reference,
// so its old value must be copied before the assignment; otherwise OnSetValue would get the new
// text twice.
HRESULT TRemoteClientOptions::SetText(int32_t id, YString& member, const YString& value) {
  if (value == member) return S_OK;
  const TBinValue<YString> old_value(member);
  member = value;
  OnSetValue(id, old_value, TBinValue<YString>(member), 0);
  return S_OK;
}

HRESULT TRemoteClientOptions::TFactory::InitFactory() {
  using namespace remote_client_strings;
  HRESULT hr = this->Init(nullptr, 0, "RemoteClientOptions");
  if (FAILED(hr)) return hr;
  using P = TRemoteClientOptions;
  using Text = TPropertyProxyImp<P, YString>;
  // IsValidText accepts every string, so an empty server or job is stored as given.
  for (Text* proxy : {new Text(kClientServer, "Server", 0, &P::GetServer, &P::SetServer, &P::IsValidText),
                      new Text(kClientUser, "User", 0, &P::GetUser, &P::SetUser, &P::IsValidText),
                      new Text(kClientPassword, "Password", 0, &P::GetPassword, &P::SetPassword, &P::IsValidText),
                      new Text(kClientJob, "Job", 0, &P::GetJob, &P::SetJob, &P::IsValidText)}) {
    hr = this->InsertProperty(proxy);
    if (FAILED(hr)) return hr;
  }

  this->SetCaption(LoadModuleString(kOptionsCaption));
  const TSectionName section(LoadModuleString(kGeneral), GetModuleInstance(), kClientOptionsSection, 0,
                             LoadModuleString(kSectionPath));
  // label is a string-table id, loaded when the item is inserted; masked is true for the password
  // alone.
  struct Item {
    int32_t id;
    uint32_t label;
    bool masked;
  };
  // The dialog's order: Server, Job, User, Password.
  for (const Item& item : {Item{kClientServer, kServer, false}, Item{kClientJob, kJob, false},
                           Item{kClientUser, kUser, false}, Item{kClientPassword, kPassword, true}}) {
    // The cast brings both branches to one interface pointer type.
    IUnknown* property_class = item.masked
                                   ? CreatePropClass<TClientPasswordPropertyClass>()
                                   : static_cast<IPropertyClass*>(CreatePropClass<StdElementPropertyClass>());
    if (property_class == nullptr) return E_OUTOFMEMORY;
    // Item numbers follow the id, not the dialog order: Server gets 4500 + 11 = 4511, then Job
    // 4514, User 4512 and Password 4513.
    hr = this->InsertProperty(new TIfacePropertyProxy(item.id, LoadModuleString(item.label), 0, property_class,
                                                      section, kClientOptionsSection + item.id));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
