#include "platform/framework/commands/selection_source.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/framework/flat_map.h"
#include "platform/framework/map_object.h"
#include "platform/framework/object_sets.h"

namespace {

using ObjectList = std::vector<ComPtr<IPropertyObject>>;

ObjectList MembersOf(IPropertyObjectSet* set) {
  ObjectList members;
  if (set == nullptr) return members;
  const uint32_t n = set->count();
  members.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> member;
    if (SUCCEEDED(set->get_at(i, &member)) && member) members.push_back(member);
  }
  return members;
}

// Far deeper than any job's ownership: a bound on the walk's stack should
// the links ever be damaged.
constexpr int kDeepestOwnership = 1000;

// The objects `file` owns, depth first in member order. An object has one
// owner through the owner property, so no object is met twice and the only
// loop there could be runs back to the file itself (the file would then be
// owned by one of its own members): that is left out, without keeping every
// object met in a set, which took most of a large job's walk.
void CollectOwned(IPropertyObject* file, IPropertyObject* root, int depth, ObjectList& out) {
  if (depth > kDeepestOwnership) return;
  ComPtr<IPropertyObjectSet> owned;
  if (FAILED(root->get_Members(kPropOwner, nullptr, &owned)) || !owned) return;
  const uint32_t n = owned->count();
  // The file owns most of a job directly: one allocation of the right size
  // rather than a large list copied as it doubles (deeper levels are small
  // and keep the list's own geometric growth).
  if (out.empty()) out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> member;
    if (FAILED(owned->get_at(i, &member)) || !member || member.Get() == file) continue;
    IPropertyObject* const at = member.Get();
    out.push_back(std::move(member));
    CollectOwned(file, at, depth + 1, out);
  }
}

bool IsGone(IPropertyObject* object) {
  TMapPropertyObjectImp* map = object->GetMapObject();
  return map != nullptr && map->IsDestroyed();
}

}  // namespace

TKorvelToolsFileSelectionSource::~TKorvelToolsFileSelectionSource() {
  NotifySinks(&IPropertyObjectSelectionSink::OnSourceClose);
}

HRESULT TKorvelToolsFileSelectionSource::InitFile(IPropertyObject* file) {
  file_ = file;
  return S_OK;
}

HRESULT TKorvelToolsFileSelectionSource::Selection(IPropertyObjectSet** out) {
  if (!selection_) {
    HRESULT hr = KVCoCreateFastPropertyObjectSet(1, &selection_);
    if (FAILED(hr)) return hr;
  }
  *out = selection_.Get();
  return S_OK;
}

HRESULT TKorvelToolsFileSelectionSource::GetSelection(IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IPropertyObjectSet* selection = nullptr;
  HRESULT hr = Selection(&selection);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObjectSet> copy;
  hr = KVCoCreateFastPropertyObjectSet(1, &copy);
  if (FAILED(hr)) return hr;
  for (const ComPtr<IPropertyObject>& member : MembersOf(selection)) {
    hr = copy->insert(member.Get(), 0, nullptr, -1);
    if (FAILED(hr)) return hr;
  }
  *out = copy.Detach();
  return S_OK;
}

namespace {

// Past this many deselections the selection is rebuilt rather than erased
// from one object at a time: each erase searches and shifts the set's
// member list, so many of them (Select None or Invert on a large
// selection) would take time growing with the square of its size.
constexpr size_t kRebuildAfterDeselections = 32;

// The selection after `mode` applies `objects` to `selected`: the members
// that stay, in their order, then the newly selected ones in the order
// given. Destroyed objects never enter.
// Membership is kept in flat tables (one allocation each): a node per
// object of a large selection left the heap in pieces for whatever ran next.
ObjectList Applied(const ObjectList& selected, const ObjectList& objects, int32_t mode) {
  TFlatMap<IPropertyObject*, bool> in_selection;  // true: leaving
  in_selection.Reserve(selected.size() + objects.size());
  for (const auto& member : selected) in_selection.Put(member.Get(), false);
  ObjectList entering;
  for (const auto& object : objects) {
    const bool* was = in_selection.Find(object.Get());
    if (was != nullptr && mode != kSelectAdd) {
      in_selection.Put(object.Get(), true);
    } else if (was == nullptr && mode != kSelectRemove && !IsGone(object.Get())) {
      in_selection.Put(object.Get(), false);
      entering.push_back(object);
    }
  }
  ObjectList result;
  result.reserve(selected.size() + entering.size());
  for (const auto& member : selected)
    if (!*in_selection.Find(member.Get())) result.push_back(member);
  result.insert(result.end(), entering.begin(), entering.end());
  return result;
}

size_t CountDeselections(IPropertyObjectSet* selection, const ObjectList& objects, int32_t mode) {
  if (mode != kSelectRemove && mode != kSelectInvert) return 0;
  size_t count = 0;
  for (const auto& object : objects)
    if (selection->contains(object.Get()) == S_OK && ++count > kRebuildAfterDeselections) break;
  return count;
}

}  // namespace

HRESULT TKorvelToolsFileSelectionSource::Apply(const ObjectList& objects, int32_t mode) {
  if (mode < kSelectReplace || mode > kSelectInvert) return E_INVALIDARG;
  IPropertyObjectSet* selection = nullptr;
  HRESULT hr = Selection(&selection);
  if (FAILED(hr)) return hr;
  if (CountDeselections(selection, objects, mode) > kRebuildAfterDeselections) {
    const ObjectList next = Applied(MembersOf(selection), objects, mode);
    if (FAILED(hr = selection->flush(1, nullptr))) return hr;
    if (TObjectSetImpl* set = TObjectSetImpl::From(selection)) set->Reserve(next.size());
    for (const ComPtr<IPropertyObject>& object : next)
      if (FAILED(hr = selection->insert(object.Get(), 1, nullptr, -1))) return hr;
    return S_OK;
  }
  if (mode == kSelectReplace) {
    hr = selection->flush(1, nullptr);
    if (FAILED(hr)) return hr;
  }
  if (mode != kSelectRemove)
    if (TObjectSetImpl* set = TObjectSetImpl::From(selection)) set->Reserve(selection->count() + objects.size());
  for (const ComPtr<IPropertyObject>& object : objects) {
    const bool selected = selection->contains(object.Get()) == S_OK;
    const bool select = mode == kSelectInvert ? !selected : mode != kSelectRemove;
    if (select == selected) continue;
    // A destroyed object may leave the selection but never enter it.
    if (select && IsGone(object.Get())) continue;
    hr = select ? selection->insert(object.Get(), 1, nullptr, -1) : selection->erase(object.Get(), 1, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT TKorvelToolsFileSelectionSource::UpdateSelection(IUnknown*, IPropertyObjectSet* set, int32_t mode, uint32_t,
                                                         uint32_t) {
  if (mode < kSelectReplace || mode > kSelectInvert) return E_INVALIDARG;
  // Taken apart first: the set may be the selection itself.
  const ObjectList objects = MembersOf(set);
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionChanging);
  const HRESULT hr = Apply(objects, mode);
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionChanged);
  return hr;
}

HRESULT TKorvelToolsFileSelectionSource::UpdateSelectionByFilter(IUnknown*, IObjectFilter* filter, int32_t mode,
                                                                 uint32_t, uint32_t) {
  if (filter == nullptr) return E_POINTER;
  if (mode < kSelectReplace || mode > kSelectInvert) return E_INVALIDARG;
  ObjectList candidates;
  if (file_ != nullptr) {
    CollectOwned(file_, file_, 0, candidates);
  }
  // The accepted ones are kept in place, in their order: no second list of
  // a large job's objects.
  std::erase_if(candidates, [&](const ComPtr<IPropertyObject>& object) {
    if (view_filter_ && view_filter_->Test(object.Get()) != kFilterAccepts) return true;
    return filter->Test(object.Get()) != kFilterAccepts;
  });
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionChanging);
  const HRESULT hr = Apply(candidates, mode);
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionChanged);
  return hr;
}

HRESULT TKorvelToolsFileSelectionSource::SetSelectionTarget(IPropertyObjectSet* target) {
  IPropertyObjectSet* current = nullptr;
  HRESULT hr = Selection(&current);
  if (FAILED(hr)) return hr;
  if (target == current) return S_OK;
  const ObjectList selected = MembersOf(current);
  ComPtr<IPropertyObjectSet> next(target);
  if (!next) {
    hr = KVCoCreateFastPropertyObjectSet(1, &next);
    if (FAILED(hr)) return hr;
  }
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionChanging);
  selection_ = next;
  hr = Apply(selected, kSelectReplace);
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionTargetChange);
  NotifySinks(&IPropertyObjectSelectionSink::OnSelectionChanged);
  return hr;
}

HRESULT TKorvelToolsFileSelectionSource::SetObjectFilter(IObjectFilter* filter) {
  view_filter_ = filter;
  NotifySinks(&IPropertyObjectSelectionSink::OnObjectFilterChange);
  return S_OK;
}

HRESULT TKorvelToolsFileSelectionSource::GetSinkCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<uint32_t>(sinks_.size());
  return S_OK;
}

HRESULT TKorvelToolsFileSelectionSource::RegisterSink(IPropertyObjectSelectionSink* sink) {
  if (sink == nullptr) return E_POINTER;
  if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return S_FALSE;
  sinks_.push_back(sink);
  return S_OK;
}

HRESULT TKorvelToolsFileSelectionSource::UnregisterSink(IPropertyObjectSelectionSink* sink) {
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return S_FALSE;
  sinks_.erase(it);
  return S_OK;
}

void TKorvelToolsFileSelectionSource::NotifySinks(
    HRESULT (IPropertyObjectSelectionSink::*op)(IPropertyObjectSelectionSource*)) {
  // A sink may unregister itself or others from its call: each is looked
  // for again before its turn.
  const std::vector<IPropertyObjectSelectionSink*> sinks = sinks_;
  for (IPropertyObjectSelectionSink* sink : sinks)
    if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) (sink->*op)(this);
}
