#include "project/users/remote_objects.h"

#include <memory>

#include "collaboration/VumoData.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/host/host_calls.h"

namespace {

constexpr uint32_t kStrGroupTitle = 238;
constexpr uint32_t kStrUserTitle = 239;

bool IsOfClass(IPropertyObject* object, REFCLSID clsid) {
  GUID own{};
  return object != nullptr && object->get_CLSID(&own) == S_OK && own == clsid;
}

// The properties dialog of a new object: IDOK or IDCANCEL, or 0 when no
// dialog could be made.
int32_t RunNewObjectDialog(uint32_t title, const TComPropertyObjectSet& set, IUnknown* environment) {
  std::unique_ptr<CElementDialog> dialog(
      CreatePropertiesDialog(nullptr, LoadModuleString(title), set.get(), environment, false, 0, 0, nullptr));
  return dialog ? dialog->DoModal() : 0;
}

}  // namespace

namespace kvusers {

bool IsUser(IPropertyObject* object) { return IsOfClass(object, CLSID_RemoteUser); }
bool IsGroup(IPropertyObject* object) { return IsOfClass(object, CLSID_RemoteUsersGroup); }

YString NameOf(IPropertyObject* object) {
  TBinValue<YString> name;
  if (object == nullptr || object->get_Value(kRemoteName, &name, 0) != S_OK) return {};
  return name.Get();
}

TComPropertyObjectSet MembersOf(IPropertyObject* object) {
  return TComPropertyObjectSet(object, kRemoteMembership, nullptr);
}

std::vector<ComPtr<IPropertyObject>> Snapshot(IPropertyObjectSet* set) {
  std::vector<ComPtr<IPropertyObject>> members;
  for (uint32_t i = 0, n = set != nullptr ? set->count() : 0; i < n; ++i) {
    ComPtr<IPropertyObject> o;
    if (set->get_at(i, &o) == S_OK && o) members.push_back(o);
  }
  return members;
}

TComPropertyObjectSet NewTempSet() { return TComPropertyObjectSet::NewObj(1, false); }

bool SameObject(IUnknown* left, IPropertyObject* right) {
  if (left == nullptr || right == nullptr) return false;
  ComPtr<IPropertyObject> object;
  return left->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut()) == S_OK && object.Get() == right;
}

}  // namespace kvusers

HRESULT AddRemoteUser(IUnknown* environment, IPropertyObject* group) {
  TComPropertyObject user = TComPropertyObjectFactory(CLSID_RemoteUser).NewObj();
  TComPropertyObjectSet set = kvusers::NewTempSet();
  if (!set) return E_OUTOFMEMORY;
  if (!user) return E_FAIL;
  HRESULT hr = S_OK;
  if (group != nullptr) {
    hr = kvusers::MembersOf(user.get()).insert(group, true);
    if (FAILED(hr)) return hr;
  }
  hr = set.insert(user.get(), true);
  if (FAILED(hr)) return hr;
  switch (RunNewObjectDialog(kStrUserTitle, set, environment)) {
    case IDOK: {
      ComPtr<IPropertyObjectSet> users;
      hr = KVCoGetClassCollection(CLSID_RemoteUser, environment, &users);
      if (FAILED(hr)) return hr;
      hr = TComPropertyObjectSet(users.Get()).insert(user.get(), true);
      break;
    }
    case IDCANCEL:
      user.destroy(true, nullptr);
      break;
    default:
      break;
  }
  return hr;
}

HRESULT AddRemoteGroup(IUnknown* environment) {
  TComPropertyObject group = TComPropertyObjectFactory(CLSID_RemoteUsersGroup).NewObj();
  TComPropertyObjectSet set = kvusers::NewTempSet();
  if (!set) return E_OUTOFMEMORY;
  if (!group) return E_FAIL;
  HRESULT hr = set.insert(group.get(), true);
  if (FAILED(hr)) return hr;
  switch (RunNewObjectDialog(kStrGroupTitle, set, environment)) {
    case IDOK: {
      ComPtr<IPropertyObjectSet> groups;
      hr = KVCoGetClassCollection(CLSID_RemoteUsersGroup, environment, &groups);
      if (FAILED(hr)) return hr;
      hr = TComPropertyObjectSet(groups.Get()).insert(group.get(), true);
      break;
    }
    case IDCANCEL:
      for (const ComPtr<IPropertyObject>& user : kvusers::Snapshot(kvusers::MembersOf(group.get()).get()))
        kvusers::MembersOf(user.Get()).erase(group.get(), true, true);
      hr = S_FALSE;
      break;
    default:
      break;
  }
  return hr;
}
