/*
 * Carries a change notice from a hub to its listeners and from each listener to its post target,
 * and keeps both ends of an attachment in step. A hub holds one counted entry per listener, while
 * the listener holds one hub pointer per attachment, so the two sides have to change together.
 * Either end may go first: a listener takes itself off its hubs, and a dying hub tells its live
 * listeners to forget it.
 */
#include "platform/framework/posts.h"

#include <algorithm>

#include "platform/framework/execution_context.h"
#include "platform/framework/map_object.h"
#include "platform/framework/object_sets.h"

HRESULT TPOPostTarget::ReceivePost(const TModifyPost& post) {
  // Where the target names a COM object, this reference keeps it alive between the two calls, even
  // if ReceivePostF releases the last other one.
  ComPtr<IUnknown> keep(GetPostTargetUnknown());
  if (CurrentNotifyF()) ReceivePostF(post);
  if (CurrentNotify()) ReceivePostC(post);
  return S_OK;
}

TPostHub::~TPostHub() {
  // Emptying the list first means that a Remove made from within HubGone finds nothing and cannot
  // disturb this loop.
  auto entries = std::move(entries_);
  for (auto& e : entries)
    if (e->live) {
      e->live = false;
      e->listener->HubGone(this);
    }
}

void TPostHub::Add(TPropertyObjectEventsImpl* listener) {
  for (auto& e : entries_)
    if (e->live && e->listener == listener) {
      // A repeated attachment only raises the count, so the listener still gets one call per post,
      // at its first place in the order.
      ++e->count;
      return;
    }
  entries_.push_back(std::make_shared<Entry>(Entry{listener, 1, true}));
}

bool TPostHub::Remove(TPropertyObjectEventsImpl* listener) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if ((*it)->live && (*it)->listener == listener) {
      if (--(*it)->count == 0) {
        (*it)->live = false;
        entries_.erase(it);
      }
      return true;
    }
  return false;
}

void TPostHub::RemoveAll(TPropertyObjectEventsImpl* listener) {
  while (Remove(listener)) {
  }
}

bool TPostHub::Empty() const { return entries_.empty(); }

void TPostHub::Deliver(const TModifyPost& post) {
  // Listeners may detach (or drop the sender) while we deliver: walk a
  // snapshot and skip entries detached meanwhile; touch no member after.
  auto snapshot = entries_;
  // The copied shared pointers keep an erased Entry readable, so its cleared live flag can still
  // be tested.
  for (auto& e : snapshot)
    if (e->live) e->listener->Deliver(post);
}

TPropertyObjectEventsImpl::~TPropertyObjectEventsImpl() { DetachAll(); }

HRESULT TPropertyObjectEventsImpl::AttachHub(TPostHub* hub) {
  hub->Add(this);
  hubs_.push_back(hub);
  return S_OK;
}

HRESULT TPropertyObjectEventsImpl::DetachHub(TPostHub* hub) {
  auto it = std::find(hubs_.begin(), hubs_.end(), hub);
  if (it == hubs_.end()) return S_FALSE;
  // One pointer goes for one count, so a listener attached twice stays attached after its first
  // Detach.
  hubs_.erase(it);
  hub->Remove(this);
  return S_OK;
}

HRESULT TPropertyObjectEventsImpl::Attach(IPropertyObject* object) {
  if (object == nullptr) return E_POINTER;
  return AttachHub(&object->GetMapObject()->Posts());
}

HRESULT TPropertyObjectEventsImpl::Attach(IPropertyObjectSet* set) {
  TObjectSetImpl* impl = TObjectSetImpl::From(set);
  if (impl == nullptr) return E_INVALIDARG;
  return AttachHub(&impl->Posts());
}

HRESULT TPropertyObjectEventsImpl::Detach(IPropertyObject* object) {
  if (object == nullptr) return E_POINTER;
  return DetachHub(&object->GetMapObject()->Posts());
}

HRESULT TPropertyObjectEventsImpl::Detach(IPropertyObjectSet* set) {
  TObjectSetImpl* impl = TObjectSetImpl::From(set);
  if (impl == nullptr) return E_INVALIDARG;
  return DetachHub(&impl->Posts());
}

void TPropertyObjectEventsImpl::DetachAll() {
  auto hubs = std::move(hubs_);
  for (TPostHub* hub : hubs) hub->Remove(this);
}

void TPropertyObjectEventsImpl::Deliver(const TModifyPost& post) {
  if (target_ != nullptr) target_->ReceivePost(post);
}

void TPropertyObjectEventsImpl::HubGone(TPostHub* hub) {
  IUnknown* source = hub->Owner();
  // Drops all pointers to the hub, however often it was attached, before the target is told, so no
  // later Detach reaches the dead hub.
  hubs_.erase(std::remove(hubs_.begin(), hubs_.end(), hub), hubs_.end());
  if (target_ != nullptr) target_->Detach(source);
}
