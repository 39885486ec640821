/*
 * Keeps an events mask per object, tells the object's listeners when it changes and records the
 * old mask for undo. Set and Remove first reduce the object to its identity, then change the entry
 * through the same two steps, Record and the event. masks_ and by_post_source_ must gain and lose
 * their entries together, since the second is how a dying object finds its mask. Undo actions
 * reach the map through a shared cell that the destructor empties.
 */
#include "project/handles/events_mask_map.h"

#include "project/handles/object_identity.h"

namespace {

void SendMaskChanged(IPropertyObject* object) { object->SendEvent(kEventMaskChanged, 1, 0, nullptr, 0); }

}  // namespace

ObjWithEventsMaskMap::ObjWithEventsMaskMap() : self_(std::make_shared<ObjWithEventsMaskMap*>(this)) {}

ObjWithEventsMaskMap::~ObjWithEventsMaskMap() {
  *self_ = nullptr;
  events_.DetachAll();
}

void ObjWithEventsMaskMap::Record(IPropertyObject* object, const TEventsMask& previous, POExecutionContext* ctx) {
  if (ctx == nullptr || ctx->GetUndoManager() == nullptr) return;
  auto* action = new (std::nothrow) TObjWithEventsMaskUndoAction(self_, object, previous);
  if (action == nullptr) return;
  // This reference keeps the action alive while the unit is made, and its release below frees the
  // action if no unit took it.
  action->AddRefAction();
  ComPtr<IOleUndoUnit> unit;
  if (SUCCEEDED(KVCoCreateUndoUnit("", ctx->GetUndoManager(), action, &unit))) ctx->AddUnit(unit.Get());
  action->ReleaseAction();
}

void ObjWithEventsMaskMap::Set(IPropertyObject* object, const TEventsMask& mask, POExecutionContext* ctx,
                               bool replace) {
  object = ObjectIdentity(object);
  if (object == nullptr) return;
  auto [entry, added] = masks_.try_emplace(object);
  if (added) {
    by_post_source_[object] = object;
    events_.Attach(object);
  }
  const TEventsMask previous = entry->second;
  // With bits 0101 stored, a mask of 0010 gives 0111, or 0010 with replace.
  entry->second = (added || replace) ? mask : previous | mask;
  if (entry->second == previous) return;
  Record(object, previous, ctx);
  // Sent last, because a listener may change the map and entry could then be stale.
  SendMaskChanged(object);
}

HRESULT ObjWithEventsMaskMap::Remove(IPropertyObject* object, POExecutionContext* ctx) {
  object = ObjectIdentity(object);
  auto entry = masks_.find(object);
  if (entry == masks_.end()) return S_FALSE;
  // The map holds no reference, so without this one a listener could let the object go before the
  // function is done.
  ComPtr<IPropertyObject> keep(object);
  // Recorded while the entry still exists; listeners of the event can still read the old mask too.
  Record(object, entry->second, ctx);
  SendMaskChanged(object);
  // A listener of the event may have changed the map meanwhile.
  entry = masks_.find(object);
  if (entry != masks_.end()) Erase(entry);
  return S_OK;
}

TEventsMask* ObjWithEventsMaskMap::Get(IPropertyObject* object) {
  auto entry = masks_.find(ObjectIdentity(object));
  return entry == masks_.end() ? nullptr : &entry->second;
}

void ObjWithEventsMaskMap::Erase(Masks::iterator entry) {
  // Copied first, since the key is gone once the entry is erased.
  IPropertyObject* object = entry->first;
  masks_.erase(entry);
  by_post_source_.erase(object);
  events_.Detach(object);
}

void ObjWithEventsMaskMap::Detach(IUnknown* source) {
  // The object is being destroyed: only its address is used here.
  auto known = by_post_source_.find(source);
  if (known == by_post_source_.end()) return;
  masks_.erase(known->second);
  by_post_source_.erase(known);
}

HRESULT TObjWithEventsMaskUndoAction::Invert() {
  ObjWithEventsMaskMap* map = map_ ? *map_ : nullptr;
  if (map == nullptr) return S_FALSE;
  // Both calls record the mask they replace when the context has an undo manager, so the undo can
  // itself be undone.
  if (!previous_.IsEmpty())
    map->Set(object_.Get(), previous_, CurrentContext(), true);
  else
    map->Remove(object_.Get(), CurrentContext());
  return S_OK;
}
