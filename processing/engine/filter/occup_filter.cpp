/*
 * Gathers GPS occupations that carry no filter mark and turns them into filter sessions when an
 * execution context closes. OnContextCloseAction reads the context's events, keeps the pending set
 * in step with the marks and notes whether regrouping is due. Regroup then empties that set, finds
 * the groups through the shared occupation index and hands the host one session per group.
 * CreateOccupFilter gives the agent out only after Init has succeeded.
 */
#include "processing/engine/filter/occup_filter.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "processing/engine/filter/occup_filter_session.h"
#include "processing/results/index/occup_index.h"

namespace {

constexpr int32_t kPropFilterRms = 78;

// Any stored value counts as a mark, including the -1 of a result without accuracy; a successful
// read of an empty value does not.
bool HasFilterMark(IPropertyObject* occupation) {
  TStoredBinValue value;
  return occupation->get_Value(kPropFilterRms, &value, 0) == S_OK && value.GetType() != kBinNone;
}

bool IsGpsOccupation(IPropertyObject* object) {
  CLSID clsid{};
  return object != nullptr && SUCCEEDED(object->get_CLSID(&clsid)) && clsid == CLSID_HostGpsOccupation;
}

// Whether the closing context made a new object of the class.
bool MadeNewObject(IUnknown* environment, const GUID& clsid) {
  ComPtr<IObjectSetEventsMap> map;
  if (FAILED(KVCoGetEventsMap(environment, &clsid, &map)) || !map) return false;
  const int32_t inserted = kActionInserted;
  return map->HasAnyEvent(&inserted, 1) == S_OK;
}

}  // namespace

HRESULT TOccupFilter::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
    *ppv = static_cast<IEnvironmentAgent*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TOccupFilter::Init(IPropertyObject* project, IUnknown* environment, TOccupIndex* index) {
  if (project == nullptr || index == nullptr) return E_POINTER;
  project_ = project;
  environment_ = environment;
  index_ = index->Share();
  // A plain set: occupations of different files may share a name.
  pending_ = TComPropertyObjectSet::NewObj(1, false);
  return pending_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT TOccupFilter::OnContextCloseAction(POExecutionContext* ctx, int32_t pass) {
  if (ctx == nullptr || pass == 0) return S_OK;
  // A new raw-data file brings occupations whose groups may now differ.
  if (MadeNewObject(environment_, CLSID_HostSourceRecord)) regroup_needed_ = true;

  ComPtr<IObjectSetEventsMap> map;
  const int32_t watched[] = {kActionInserted, kPropFilterRms};
  const TEventsMask watched_mask(watched, 2);
  if (SUCCEEDED(KVCoGetEventsMap(environment_, &CLSID_HostGpsOccupation, &map)) && map &&
      map->HasAnyEvent(watched, 2) == S_OK) {
    for (map->Reset(); map->IsValid(); map->Next()) {
      const TEventsMask* mask = map->CurrentMask();
      IPropertyObject* occupation = map->CurrentObject();
      // Occupations can be in the map for other changes, so only those inserted or with a changed
      // mark go on.
      if (mask == nullptr || !(*mask & watched_mask) || !IsGpsOccupation(occupation)) continue;
      const bool pending = pending_.get()->contains(occupation) == S_OK;
      // Insertion is tested first because one context can both insert and mark an occupation. One
      // that arrives already marked is then not queued.
      if (mask->IsEvent(kActionInserted)) {
        if (!pending && !HasFilterMark(occupation)) {
          pending_.insert_ex(occupation, false, ctx, -1);
          regroup_needed_ = true;
        }
      } else if (HasFilterMark(occupation)) {
        if (pending) pending_.erase_ex(occupation, false, ctx);
      } else if (!pending) {
        // A mark that was cleared puts the occupation back in the queue but does not itself ask
        // for regrouping, so it may wait for a later insertion or raw-data file.
        pending_.insert_ex(occupation, false, ctx, -1);
      }
    }
  }
  if (regroup_needed_) {
    // Cleared before the call, so a request raised while Regroup runs is not wiped out afterwards.
    regroup_needed_ = false;
    Regroup(ctx);
  }
  return S_OK;
}

void TOccupFilter::Regroup(POExecutionContext* ctx) {
  std::vector<ComPtr<IPropertyObject>> occupations;
  // The copies hold references of their own, because the erasing below changes the set and drops
  // its references.
  for (uint32_t i = 0; i < pending_.count(); ++i) occupations.emplace_back(pending_.get_at(i).get());
  std::vector<ComPtr<IPropertyObjectSet>> groups;
  for (const auto& occupation : occupations) {
    IPropertyObjectSet* group = index_->GetGroup(occupation.Get());
    // Occupations of one file share a group and must lead to one session: two from file A and one
    // from file B give two groups. An occupation without a group adds none.
    if (group != nullptr && std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.Get() == group; }))
      groups.emplace_back(group);
  }
  // The set is emptied before any session is handed over, so the next regrouping does not send the
  // same occupations again.
  for (const auto& occupation : occupations) pending_.erase_ex(occupation.Get(), false, ctx);
  for (const auto& group : groups) {
    ComPtr<IEngineSession> session;
    // A group whose session cannot be created is passed over, and the remaining groups still get
    // theirs.
    if (FAILED(CreateOccupFilterSession(group.Get(), project_, &session))) continue;
    KVCoAccomodateCommandResult(environment_, session.Get(), nullptr, 0, nullptr, nullptr, 0, true, nullptr);
  }
}

HRESULT CreateOccupFilter(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                          TOccupIndex* index, IEnvironmentAgent** out) {
  (void)options;  // the engine hands itself; the filter reads no option
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* agent = new (std::nothrow) CComObject<TOccupFilter>();
  if (agent == nullptr) return E_OUTOFMEMORY;
  // The reference is taken before Init so that the Release on failure drops the last one; on
  // success it passes to the caller.
  agent->AddRef();
  const HRESULT hr = agent->Init(project, environment, index);
  if (FAILED(hr)) {
    agent->Release();
    return hr;
  }
  *out = agent;
  return S_OK;
}
