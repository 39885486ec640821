#include "collaboration/users/remote_collections.h"

#include "collaboration/users/remote_user.h"
#include "collaboration/users/remote_users_group.h"

TRemoteCollection& RemoteUsersCollection() {
  // Never destroyed: the members' code must outlive any static destruction
  // order at process exit, as the framework's own collections do.
  static auto* pair = new TRemoteCollection;
  return *pair;
}

TRemoteCollection& RemoteGroupsCollection() {
  static auto* pair = new TRemoteCollection;
  return *pair;
}

std::recursive_mutex& RemoteCollectionsLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

namespace {

HRESULT CreateCollection(TRemoteCollection& pair, IPropertyObjectFactory* factory) {
  if (factory == nullptr) return E_UNEXPECTED;
  pair.factory = factory;
  HRESULT hr = KVCoCreateMapPropertyObjectSet(factory, 1, kPropKey, 1, &pair.set);
  if (FAILED(hr)) return hr;
  return LoadRemoteUsers();
}

HRESULT Fetch(IPropertyObjectFactory* factory, REFCLSID clsid, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The class's factory must exist for the framework to ask it.
  if (factory == nullptr) return E_UNEXPECTED;
  return KVCoGetClassCollection(clsid, out);
}

}  // namespace

HRESULT CreateUsersCollection() { return CreateCollection(RemoteUsersCollection(), GetFactory<CRemoteUser>()); }
HRESULT CreateGroupsCollection() {
  return CreateCollection(RemoteGroupsCollection(), GetFactory<CRemoteUsersGroup>());
}

HRESULT GetRemoteUsers(IPropertyObjectSet** out) {
  return Fetch(GetFactory<CRemoteUser>(), CLSID_RemoteUser, out);
}
HRESULT GetRemoteGroups(IPropertyObjectSet** out) {
  return Fetch(GetFactory<CRemoteUsersGroup>(), CLSID_RemoteUsersGroup, out);
}
