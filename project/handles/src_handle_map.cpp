/*
 * Keeps two indexes in step: forward_ leads from source id and handle to the object and holds the
 * reference, while reverse_ leads from the object's identity to its keys. Set changes both and
 * lets Record put an undo unit into the given context. A deletion post goes through ReceivePostF
 * to RemoveDeleted, which reads the object's keys from reverse_ and clears them from forward_.
 * Each reverse_ entry stands for one attachment in events_, so Attach and Detach calls have to
 * balance.
 */
#include "project/handles/src_handle_map.h"

#include <vector>

#include "project/handles/object_identity.h"

SrcHandle2ObjectMap::SrcHandle2ObjectMap(IPropertyObject* owner) : owner_(owner) {}

SrcHandle2ObjectMap::~SrcHandle2ObjectMap() {
  // Let go of the objects' post lists while the objects are still held.
  events_.DetachAll();
}

void SrcHandle2ObjectMap::Record(IPropertyObject* object, bool removed, const GUID& source, uint32_t handle,
                                 POExecutionContext* ctx) {
  if (ctx == nullptr || ctx->GetUndoManager() == nullptr) return;
  // When memory runs out, only the undo is lost: the caller's change to the map goes ahead
  // unrecorded.
  auto* action = new (std::nothrow) TSrcHandleUndoAction(owner_, object, removed, source, handle);
  if (action == nullptr) return;
  action->AddRefAction();
  ComPtr<IOleUndoUnit> unit;
  // Into the given context itself: the manager would make a step of its own
  // of a unit whose context is not the current one.
  if (SUCCEEDED(KVCoCreateUndoUnit("", ctx->GetUndoManager(), action, &unit))) ctx->AddUnit(unit.Get());
  action->ReleaseAction();
}

HRESULT SrcHandle2ObjectMap::Set(const GUID& source, uint32_t handle, IPropertyObject* object,
                                 POExecutionContext* ctx) {
  // The identity pointer is what KeyCount and ReceivePostF look up in reverse_, so it has to be
  // the one stored.
  object = ObjectIdentity(object);
  auto entry = forward_.find(source);
  if (entry == forward_.end()) {
    if (object == nullptr) return kSrcHandleNoSource;
    entry = forward_.emplace(source, Handles{}).first;
  }
  Handles& handles = entry->second;
  if (object != nullptr) {
    // emplace never overwrites, and this return comes before reverse_, events_ and the undo record
    // are touched, so a refused binding changes nothing.
    if (!handles.emplace(handle, ComPtr<IPropertyObject>(object)).second) return kSrcHandleInUse;
    reverse_.emplace(object, Key{source, handle});
    events_.Attach(object);
    Record(object, false, source, handle, ctx);
    return S_OK;
  }
  auto bound = handles.find(handle);
  if (bound == handles.end()) return S_OK;
  // Holds the object until the return, so that dropping the map's reference can't destroy it in
  // the middle of the erase.
  ComPtr<IPropertyObject> old = bound->second;
  Record(old.Get(), true, source, handle, ctx);
  events_.Detach(old.Get());
  auto [first, last] = reverse_.equal_range(old.Get());
  // Only the entry for this key goes; the object may have others. Erasing invalidates the
  // iterator, hence the break.
  for (auto it = first; it != last; ++it)
    if (it->second.source == source && it->second.handle == handle) {
      reverse_.erase(it);
      break;
    }
  handles.erase(bound);
  return S_OK;
}

HRESULT SrcHandle2ObjectMap::Find(const GUID& source, uint32_t handle, IPropertyObject** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto entry = forward_.find(source);
  if (entry == forward_.end()) return S_FALSE;
  auto bound = entry->second.find(handle);
  if (bound == entry->second.end()) return S_FALSE;
  *out = bound->second.Get();
  (*out)->AddRef();
  return S_OK;
}

void SrcHandle2ObjectMap::AddSource(const GUID& source) { forward_.try_emplace(source); }

size_t SrcHandle2ObjectMap::KeyCount(IPropertyObject* object) const {
  return reverse_.count(ObjectIdentity(object));
}

HRESULT SrcHandle2ObjectMap::ReceivePostF(const TModifyPost& post) {
  if (!post.IsAction(kActionDestroyed) || post.GetObject() == nullptr) return S_OK;
  ComPtr<IPropertyObject> object;
  if (FAILED(post.GetObject()->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut())) || !object)
    return S_OK;
  RemoveDeleted(ObjectIdentity(object.Get()));
  return S_OK;
}

void SrcHandle2ObjectMap::RemoveDeleted(IPropertyObject* object) {
  auto [first, last] = reverse_.equal_range(object);
  if (first == last) return;
  // The erasures below may drop the last other reference while the loop still needs the object.
  ComPtr<IPropertyObject> keep(object);
  POExecutionContext* ctx = CurrentContext();
  std::vector<Key> keys;
  for (auto it = first; it != last; ++it) keys.push_back(it->second);
  reverse_.erase(first, last);
  for (const Key& key : keys) {
    auto entry = forward_.find(key.source);
    if (entry != forward_.end()) {
      auto bound = entry->second.find(key.handle);
      if (bound != entry->second.end() && bound->second.Get() == object) {
        Record(object, true, key.source, key.handle, ctx);
        entry->second.erase(bound);
      }
    }
    // Outside the checks, because every erased reverse_ entry had its own attachment.
    events_.Detach(object);
  }
}

HRESULT TSrcHandleUndoAction::Invert() {
  if (!owner_) return S_OK;
  ComPtr<ISrcHandle2ObjectMap> map;
  if (FAILED(owner_->QueryInterface(IID_OF(ISrcHandle2ObjectMap), map.AsVoidOut())) || !map) return S_OK;
  // The answer is dropped, so a key bound again in the meantime doesn't fail the undo.
  map->SetObjectSrcHandle(&source_, handle_, removed_ ? object_.Get() : nullptr);
  return S_OK;
}
