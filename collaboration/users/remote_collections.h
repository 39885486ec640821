// The two module-wide class collections (users, groups): each a keyed set
// by name, made on the first request for it, and the factory template that
// hands it out as the class's IPropertyObjectSetHolder.
#pragma once

#include <mutex>

#include "framework/propobj/factory_templates.h"
#include "collaboration/users/users_store.h"
#include "platform/framework/yqcom.h"

struct TRemoteCollection {
  ComPtr<IPropertyObjectSet> set;
  ComPtr<IPropertyObjectFactory> factory;
};

TRemoteCollection& RemoteUsersCollection();
TRemoteCollection& RemoteGroupsCollection();

// Make the collection (over the class's factory) and fill it from the users
// store; the answer is the store's.
HRESULT CreateUsersCollection();
HRESULT CreateGroupsCollection();

// The class collections as every caller reaches them: through the
// framework, which asks the class's factory.
HRESULT GetRemoteUsers(IPropertyObjectSet** out);
HRESULT GetRemoteGroups(IPropertyObjectSet** out);


// One lock for both collections: making either loads the users store,
// which fills (and so asks for) both; a lock of each collection's own would
// be taken in either order, by whichever collection a thread asks first.
std::recursive_mutex& RemoteCollectionsLock();

// The factory of users and of groups: it also holds its class collection.
// T gives `static TRemoteCollection& Collection()` and
// `static HRESULT CreateCollection()`.
template <class T>
class TCollectionFactoryImp : public TMapPropertyObjectFactory_Obj<T>, public IPropertyObjectSetHolder {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv != nullptr && iid == IID_OF(IPropertyObjectSetHolder)) {
      *ppv = static_cast<IPropertyObjectSetHolder*>(this);
      static_cast<IPropertyObjectSetHolder*>(this)->AddRef();
      return S_OK;
    }
    return this->QueryFactoryInterface(iid, ppv);
  }

  HRESULT GetObjectSet(IPropertyObjectSet** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Recursive: creating one collection loads the store, which asks for
    // both collections again.
    std::lock_guard lock(RemoteCollectionsLock());
    if (!T::Collection().set) T::CreateCollection();
    IPropertyObjectSet* set = T::Collection().set.Get();
    if (set == nullptr) return E_UNEXPECTED;
    set->AddRef();
    *out = set;
    return S_OK;
  }
};
