/*
 * Adds and removes a job's observations when a context closes or a pairing option changes. A
 * context close with action 0 updates the occupation index and remembers the groups that
 * occupations left; any other action uses up that memory, so action 0 has to come first. The later
 * pass drops observations, classifies groups again, builds, then handles changed times and finally
 * changed end points, each stage seeing what the earlier ones wrote. TestPair decides whether two
 * occupations go together and BuildObservation makes the result, with writes going to the current
 * context.
 */
#include "processing/results/agents/vector_creator.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "framework/propobj/property_access.h"
#include "framework/values/typed_value.h"
#include "platform/host/objects/host_classes.h"
#include "processing/results/agents/set_members.h"

namespace {

// Property ids count per class, so the same number can recur: 2 is the point of an occupation here
// and the point of a ray in kPropRayPoint.
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropStartPoint = 3;
constexpr int32_t kPropEndPoint = 4;
constexpr int32_t kPropDataStart = 6;
constexpr int32_t kPropDataEnd = 7;
constexpr int32_t kPropPointFlags = 14;
constexpr int32_t kPropKind = 15;
constexpr int32_t kPropFlags = 46;
constexpr int32_t kPropBases = 55;
constexpr int32_t kPropRovers = 56;
constexpr int32_t kPropRays = 61;
constexpr int32_t kPropRayPoint = 2;
constexpr int32_t kPropEnabled = 99;
// Occupation events of the host's occupation class: 17 and 88 drop and
// rebuild its observations (17 re-classifies its group too).
constexpr int32_t kOccupationRegroup = 17;
constexpr int32_t kOccupationRebuild = 88;

constexpr int32_t kOptMinTimeType = 10;
constexpr int32_t kOptMinTime = 11;
constexpr int32_t kOptEnableKinematic = 12;
constexpr int32_t kOptMaxBaseline = 42;
constexpr int32_t kOptEnableGo = 45;

// Point flags a kinematic point loses when its kind of run goes, and the
// flags that keep a point that was only ever a kinematic one.
constexpr uint32_t kKinematicMarks = 0x0400200C;
// This mask shares no bit with kKinematicMarks, so clearing the marks never removes another use.
// Bits in neither mask, such as 0x2, do not keep a point from removal.
constexpr uint32_t kOtherUses = 0x7BEF5FF1;

// These are whole values, not masks: RecheckObservations compares the flags byte with ==, so one
// further flag takes an observation out of both cases.
constexpr uint8_t kPlainStatic = kObservationProcessed;
constexpr uint8_t kPlainKinematic = kObservationProcessed | kObservationKinematic;

// An empty set gives an empty object, which callers test before they use it.
TComPropertyObject FirstMember(IPropertyObject* object, int32_t id) {
  const TComPropertyObjectSet set(object, id, nullptr);
  return set.count() > 0 ? set.get_at(0) : TComPropertyObject();
}

uint8_t KindOf(IPropertyObject* occupation) { return GetPropertyByte(occupation, kPropKind); }
bool HasPoint(IPropertyObject* occupation) {
  return static_cast<bool>(TComPropertyObject(occupation).get_object(kPropPoint));
}

// The object and the events of every entry of a context's events map of
// one class, taken before any reaction adds entries of its own.
struct TChanged {
  TComPropertyObject object;
  TEventsMask mask;
};
// Returns copies, so callers may destroy or build objects while they loop without disturbing the
// map's own cursor. No context, no map or no matching event all give an empty list.
std::vector<TChanged> ChangedObjects(POExecutionContext* ctx, const GUID& clsid, const int32_t* codes, uint32_t n) {
  std::vector<TChanged> changed;
  ComPtr<IObjectSetEventsMap> map;
  if (ctx == nullptr || FAILED(ctx->GetEventsMap(&clsid, &map)) || !map || map->HasAnyEvent(codes, n) != S_OK)
    return changed;
  const TEventsMask wanted(codes, n);
  for (map->Reset(); map->IsValid(); map->Next()) {
    const TEventsMask* mask = map->CurrentMask();
    if (mask != nullptr && (*mask & wanted)) changed.push_back({TComPropertyObject(map->CurrentObject()), *mask});
  }
  return changed;
}

// COM promises a stable pointer only for IUnknown, so two interface pointers to one object may
// differ until both are asked for it. Null equals nothing, not even another null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return false;
  ComPtr<IUnknown> ia, ib;
  a->QueryInterface(IID_IUnknown, ia.AsVoidOut());
  b->QueryInterface(IID_IUnknown, ib.AsVoidOut());
  return ia && ia.Get() == ib.Get();
}

// Removes an observation or point from the job and destroys it.
void RemoveAndDestroy(const TComPropertyObject& object, bool notify, POExecutionContext* ctx) {
  object.set_object(kPropOwner, nullptr, notify, ctx);
  object.destroy(notify, ctx);
}

}  // namespace

// The option events are detached first, so no post can arrive while the rest is taken down. The
// index is shared and may outlive this object, so the job's entries must be taken out of it here.
TVectorCreator::~TVectorCreator() {
  options_events_.DetachAll();
  if (index_ && project_ != nullptr) index_->RemoveOwner(project_);
}

HRESULT TVectorCreator::InternalQueryInterface(REFIID riid, void** ppv) {
  // Both ids answer with the same pointer, which keeps the object's COM identity unambiguous
  // although the class has several bases.
  if (riid == IID_IUnknown || riid == IID_OF(IEnvironmentAgent)) {
    *ppv = static_cast<IEnvironmentAgent*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The sets come first because registering the occupations walks occupations_. Without an index or
// options the matching steps are skipped and Init can still succeed.
HRESULT TVectorCreator::Init(IPropertyObject* project, IPropertyObject* options, IUnknown* environment,
                             TOccupIndex* index) {
  if (project == nullptr) return E_POINTER;
  SetProject(project, environment);
  occupations_ = TComPropertyObjectSet(project, kPropOwner, &CLSID_HostGpsOccupation);
  observations_ = TComPropertyObjectSet(project, kPropOwner, &CLSID_HostGpsObservation);
  job_points_ = TComPropertyObjectSet(project, kPropOwner, &CLSID_HostPoint);
  SetPairingOptions(options);
  // The index lives as long as its last user: the engine may go first.
  index_ = index != nullptr ? index->Share() : nullptr;
  SetOccupIndex(index_.get());
  if (index_)
    for (const TComPropertyObject& occupation : Occupations()) index_->Register(occupation.get());
  if (options != nullptr) {
    options_events_.Attach(options);
    // Takes over the current minimum time at once; later changes arrive through ReceivePostF and
    // ReceivePostC.
    SetMinTime(GetPropertyULong(options, kOptMinTime));
  }
  // A missing set is reported only after the index and the option events are in place; the
  // destructor takes those back.
  return occupations_ && observations_ ? S_OK : E_FAIL;
}

std::vector<TComPropertyObject> TVectorCreator::Occupations() const { return Members(occupations_); }

bool TVectorCreator::OwnedHere(IPropertyObject* object) const {
  return object != nullptr && TComPropertyObject(object).get_object(kPropOwner).get() == project_;
}

HRESULT TVectorCreator::OnContextCloseAction(POExecutionContext* ctx, int32_t action) {
  if (ctx == nullptr) return S_OK;
  if (action == 0)
    KeepIndex(ctx);
  else
    KeepObservations(ctx);
  return S_OK;
}

void TVectorCreator::KeepIndex(POExecutionContext* ctx) {
  if (!index_) return;
  // Losing or gaining the owner is the one event that matters here: with an owner the occupation
  // is entered, without one it is taken out.
  const int32_t owner_changed = kPropOwner;
  for (const TChanged& c : ChangedObjects(ctx, CLSID_HostGpsOccupation, &owner_changed, 1)) {
    if (c.object.get_object(kPropOwner)) {
      index_->Register(c.object.get());
    } else {
      // The group has to be read before Unregister, because the index is asked for it by the
      // occupation. KeepObservations needs it to classify the members that stay behind.
      if (IPropertyObjectSet* group = index_->GetGroup(c.object.get())) left_groups_[c.object.get()] = group;
      index_->Unregister(c.object.get());
    }
  }
}

void TVectorCreator::KeepObservations(POExecutionContext* ctx) {
  // Occupations that came, went or were switched.
  static constexpr int32_t kOccupationCodes[] = {kActionInserted, kActionDestroyed, kOccupationRegroup,
                                                 kOccupationRebuild, kPropEnabled};
  // This list is taken once, before anything is dropped or built, so events caused by the loop
  // below do not add to it.
  const auto changed = ChangedObjects(ctx, CLSID_HostGpsOccupation, kOccupationCodes, std::size(kOccupationCodes));
  if (!changed.empty()) {
    std::set<IPropertyObjectSet*> groups;
    // Occupations to build for, in order of their data start.
    auto by_start = [](IPropertyObject* a, IPropertyObject* b) {
      const TGPSTimeNS start_a = IPropertyObject_GetTime(a, kPropDataStart);
      const TGPSTimeNS start_b = IPropertyObject_GetTime(b, kPropDataStart);
      // Equal start times fall back to the pointer. Without that, two occupations that start
      // together would count as one key and emplace would silently leave the second one unbuilt.
      if (start_a < start_b || start_b < start_a) return start_a < start_b;
      return std::less<IPropertyObject*>()(a, b);
    };
    std::map<IPropertyObject*, TComPropertyObject, decltype(by_start)> to_build(by_start);
    auto group_of = [&](IPropertyObject* o) {
      // A group remembered by KeepIndex goes first, since the index may no longer know an
      // occupation that lost its owner.
      if (auto left = left_groups_.find(o); left != left_groups_.end()) {
        groups.insert(left->second.get());
        return;
      }
      if (index_)
        if (IPropertyObjectSet* group = index_->GetGroup(o)) groups.insert(group);
    };
    for (const TChanged& c : changed) {
      IPropertyObject* o = c.object.get();
      // The first matching event decides. Destruction is tested first, so an occupation that was
      // inserted and destroyed in one context is only cleaned up and never put up for building.
      if (c.mask.IsEvent(kActionDestroyed)) {
        group_of(o);
        if (index_) index_->Unregister(o);
        DropObservationsOf(o, false);
      } else if (c.mask.IsEvent(kActionInserted)) {
        // Registration has to precede the group lookup, or the new occupation's group would not be
        // found and its members would keep their old kinds.
        if (index_) index_->Register(o);
        group_of(o);
        to_build.emplace(o, c.object);
      } else if (c.mask.IsEvent(kOccupationRegroup)) {
        DropObservationsOf(o, false);
        group_of(o);
        to_build.emplace(o, c.object);
      } else if (c.mask.IsEvent(kOccupationRebuild)) {
        DropObservationsOf(o, false);
        to_build.emplace(o, c.object);
      } else if (GetPropertyByte(o, kPropEnabled) != 0) {
        to_build.emplace(o, c.object);
      }
    }
    for (IPropertyObjectSet* group : groups) {
      // When one member changes kind, the whole group is queued, not just that member. Members
      // already in the map are not added twice, because emplace keeps the existing key.
      if (!ClassifyGroup(group)) continue;
      for (const TComPropertyObject& member : Members(TComPropertyObjectSet(group)))
        to_build.emplace(member.get(), member);
    }
    // Building waits until all dropping and classifying is done, so every pair is tested with
    // final kinds. Occupations that no longer belong to this job are passed over.
    for (const auto& [o, held] : to_build)
      if (OwnedHere(o)) BuildForOccupation(o);
  }
  // Cleared only now, because the groups above are raw pointers that the sets in this map may be
  // keeping alive.
  left_groups_.clear();

  // Occupations whose times changed.
  static constexpr int32_t kTimeCodes[] = {kPropDataStart, kPropDataEnd};
  for (const TChanged& c : ChangedObjects(ctx, CLSID_HostGpsOccupation, kTimeCodes, std::size(kTimeCodes))) {
    // Occupations without an owner or destroyed in this context have nothing left to pair with.
    if (!c.object.get_object(kPropOwner) || c.mask.IsEvent(kActionDestroyed)) continue;
    // Vectors that stay are refreshed first, then those that no longer hold are removed, and last
    // the pairs that the new times allow are built.
    RefreshStaticVectorsOf(c.object.get(), CurrentNotify(), CurrentContext());
    RecheckObservationsOf(c.object.get());
    PairWithAll(c.object.get());
  }

  // Observations whose end points changed, the builds above included.
  static constexpr int32_t kEndCodes[] = {kPropStartPoint, kPropEndPoint};
  // The map is asked again here, so observations built or changed by the stages above are
  // included.
  for (const TChanged& c : ChangedObjects(ctx, CLSID_HostGpsObservation, kEndCodes, std::size(kEndCodes))) {
    IPropertyObject* x = c.object.get();
    if (c.mask.IsEvent(kActionDestroyed)) continue;
    int32_t end = kPropStartPoint;
    // A changed start point is checked for any observation, a changed end point alone only for a
    // static vector. If both changed, the start point is the one tested.
    if (!c.mask.IsEvent(kPropStartPoint)) {
      if (x->is_GUID(CLSID_HostStaticVector) != S_OK) continue;
      end = kPropEndPoint;
    }
    // An observation whose tested end has lost its point is destroyed; otherwise its static vector
    // order is put right.
    if (!c.object.get_object(end))
      x->DestroyObject(CurrentNotify(), CurrentContext());
    else
      NormalizeStaticVector(x, CurrentNotify(), CurrentContext());
  }
}

HRESULT TVectorCreator::ReceivePostF(const TModifyPost& post) {
  // Posts outside a context are ignored, since the rebuilding below writes and needs a context to
  // write in. Posts from other objects are none of its business.
  if (CurrentContext() == nullptr || !SameObject(post.GetObject(), PairingOptions())) return S_OK;
  IPropertyObject* options = PairingOptions();
  // The copy is renewed before the recheck and the pairing, so both run with the new minimum time
  // in place.
  if (post.IsAction(kOptMinTime)) SetMinTime(GetPropertyULong(options, kOptMinTime));
  if (post.IsAction(kOptMinTime) || post.IsAction(kOptMinTimeType)) {
    RecheckAllObservations(true);
    PairAllStatic();
  }
  if (post.IsAction(kOptMaxBaseline)) {
    RecheckAllObservations(false);
    PairAllStatic();
  }
  if (post.IsAction(kOptEnableKinematic)) OnKinematicOption(GetPropertyByte(options, kOptEnableKinematic) != 0);
  if (post.IsAction(kOptEnableGo)) OnGoOption(GetPropertyByte(options, kOptEnableGo) != 0);
  return S_OK;
}

// Only the copy of the minimum time is renewed; no observation is touched, because undo and redo
// restore those themselves.
HRESULT TVectorCreator::ReceivePostC(const TModifyPost& post) {
  if (post.IsAction(kOptMinTime) && SameObject(post.GetObject(), PairingOptions()))
    SetMinTime(GetPropertyULong(PairingOptions(), kOptMinTime));
  return S_OK;
}

void TVectorCreator::BuildForOccupation(IPropertyObject* o) {
  const bool notify = CurrentNotify();
  POExecutionContext* ctx = CurrentContext();
  const uint8_t kind = KindOf(o);
  // A moving occupation is tested against itself and, if that holds, gets an observation without a
  // base.
  if ((kind == kOccupationKinematic || kind == kOccupationStopAndGoMove) && TestPair(o, o))
    BuildObservation(nullptr, o, notify, ctx);
  const YString point_name = GetPropertyString(o, kPropPoint);
  for (const TComPropertyObject& p : Occupations()) {
    if (p.get() == o) continue;
    // Two occupations on one point never make an observation.
    const YString other_name = GetPropertyString(p.get(), kPropPoint);
    // Empty names are not treated as equal: two occupations without a point may still pair, while
    // two both named P1 may not.
    if (!other_name.empty() && other_name == point_name) continue;
    bool swap = false;
    if (!TestPair(p.get(), o, &swap)) continue;
    IPropertyObject* base = BaseForRebuildOf(p.get(), o, swap);
    // Whichever of the two is not the base becomes the rover.
    BuildObservation(base, base == o ? p.get() : o, notify, ctx);
  }
}

void TVectorCreator::DropObservationsOf(IPropertyObject* o, bool recheck) {
  const bool notify = CurrentNotify();
  POExecutionContext* ctx = CurrentContext();
  const uint8_t kind = KindOf(o);
  const bool stop_and_go = kind == kOccupationStopAndGoStop || kind == kOccupationStopAndGoMove;
  const bool pointless = kind == 2 || kind == kOccupationKinematic || kind == kOccupationStopAndGoMove;

  // Members gives a list of its own, so destroying observations inside the loop does not upset the
  // iteration.
  for (const TComPropertyObject& x : Members(o, kPropBases)) {
    const TComPropertyObject rover = FirstMember(x.get(), kPropRovers);
    // Keeping a base's observation needs all of this: a recheck, a kind that is neither moving nor
    // stop-and-go, a rover that is still there, and a pair that still holds.
    if (recheck && !pointless && !stop_and_go && rover && TestPair(o, rover.get())) continue;
    RemoveAndDestroy(x, notify, ctx);
  }
  for (const TComPropertyObject& x : Members(o, kPropRovers)) {
    const TComPropertyObject base = FirstMember(x.get(), kPropBases);
    const uint8_t flags = GetPropertyByte(x.get(), kPropFlags);
    if (recheck && base && TestPair(base.get(), o) && ((flags & kObservationKinematic) != 0) == pointless &&
        ((flags & kObservationStopAndGo) != 0) != stop_and_go) {
      const uint8_t marked = stop_and_go ? (flags | kObservationStopAndGo) : (flags & ~kObservationStopAndGo);
      x.set_value(kPropFlags, TBinValue<uint8_t>(marked), 0, notify, ctx);
      if (x->is_GUID(CLSID_HostKinematicObservation) == S_OK) {
        const std::vector<TComPropertyObject> rays = Members(x.get(), kPropRays);
        for (size_t i = 1; i < rays.size(); ++i) {
          const TComPropertyObject point = rays[i].get_object(kPropRayPoint);
          if (!point) continue;
          const uint32_t old_flags = GetPropertyULong(point.get(), kPropPointFlags);
          const uint32_t new_flags = stop_and_go ? (old_flags | kPointStopAndGo) : (old_flags & ~kPointStopAndGo);
          if (new_flags != old_flags)
            point.set_value(kPropPointFlags, TBinValue<unsigned long>(new_flags), 0, notify, ctx);
        }
      }
    }
    RemoveAndDestroy(x, notify, ctx);
  }
}

bool TVectorCreator::ClassifyGroup(IPropertyObjectSet* group) {
  const std::vector<TComPropertyObject> members = Members(TComPropertyObjectSet(group));
  int on_point = 0, without_point = 0;
  for (const TComPropertyObject& m : members) (HasPoint(m.get()) ? on_point : without_point) += 1;
  // Both sorts must occur at least twice. Two members with a point and two without make a
  // stop-and-go group; one with a point and three without stay one static and three kinematic
  // occupations.
  const bool mixed = on_point > 1 && without_point > 1;
  bool changed = false;
  for (const TComPropertyObject& m : members) {
    const bool has_point = HasPoint(m.get());
    const uint8_t kind = has_point ? (mixed ? kOccupationStopAndGoStop : kOccupationStatic)
                                   : (mixed ? kOccupationStopAndGoMove : kOccupationKinematic);
    if (KindOf(m.get()) == kind) continue;
    // The kind is written before the drop, because DropObservationsOf reads it back to decide what
    // may stay.
    m.set_value(kPropKind, TBinValue<uint8_t>(kind), 0, CurrentNotify(), CurrentContext());
    DropObservationsOf(m.get(), !has_point);
    changed = true;
  }
  return changed;
}

void TVectorCreator::RecheckObservations(const std::vector<TComPropertyObject>& observations, bool keep_kinematic) {
  // Stale observations are collected first and destroyed afterwards, so every TestPair runs while
  // the whole list still exists.
  std::vector<TComPropertyObject> stale;
  for (const TComPropertyObject& x : observations) {
    const uint8_t flags = GetPropertyByte(x.get(), kPropFlags);
    // Observations the user excluded, and stop-and-go ones, are left alone.
    if ((flags == kPlainKinematic && !keep_kinematic) || (flags == kPlainStatic && IsStaleStatic(x.get())))
      stale.push_back(x);
  }
  for (const TComPropertyObject& x : stale) x.destroy(CurrentNotify(), CurrentContext());
}

bool TVectorCreator::IsStaleStatic(IPropertyObject* observation) const {
  const TComPropertyObject base = FirstMember(observation, kPropBases);
  const TComPropertyObject rover = FirstMember(observation, kPropRovers);
  // A vector that lost its base or rover counts as stale without asking TestPair, which would
  // otherwise get a null.
  return !base || !rover || !TestPair(base.get(), rover.get());
}

void TVectorCreator::RecheckAllObservations(bool keep_kinematic) {
  RecheckObservations(Members(observations_), keep_kinematic);
}

void TVectorCreator::RecheckObservationsOf(IPropertyObject* occupation) {
  RecheckObservations(Members(occupation, kPropBases), false);
  RecheckObservations(Members(occupation, kPropRovers), false);
}

void TVectorCreator::PairWithAll(IPropertyObject* o) {
  for (const TComPropertyObject& p : Occupations()) {
    if (p.get() == o) continue;
    bool swap = false;
    if (!TestPair(o, p.get(), &swap)) continue;
    IPropertyObject* base = BaseOfPair(o, p.get(), swap);
    BuildObservation(base, base == o ? p.get() : o, CurrentNotify(), CurrentContext());
  }
}

void TVectorCreator::PairAllStatic() {
  const std::vector<TComPropertyObject> all = Occupations();
  for (size_t i = 0; i < all.size(); ++i) {
    if (KindOf(all[i].get()) != kOccupationStatic) continue;
    // Starting at i + 1 visits each pair once and never pairs an occupation with itself: four
    // static occupations give six tests.
    for (size_t j = i + 1; j < all.size(); ++j) {
      if (KindOf(all[j].get()) != kOccupationStatic) continue;
      bool swap = false;
      if (!TestPair(all[i].get(), all[j].get(), &swap)) continue;
      IPropertyObject* base = BaseOfPair(all[i].get(), all[j].get(), swap);
      BuildObservation(base, base == all[i].get() ? all[j].get() : all[i].get(), CurrentNotify(), CurrentContext());
    }
  }
}

void TVectorCreator::OnRoverKindOption(uint8_t kind, bool on, bool stop_and_go) {
  for (const TComPropertyObject& o : Occupations()) {
    if (KindOf(o.get()) != kind) continue;
    if (on)
      BuildForOccupation(o.get());
    else
      DropObservationsOf(o.get(), false);
  }
  // Points are purged only when the option goes off, and after the observations of that kind were
  // dropped.
  if (!on) PurgeKinematicPoints(stop_and_go);
}

void TVectorCreator::OnKinematicOption(bool on) { OnRoverKindOption(kOccupationKinematic, on, false); }
void TVectorCreator::OnGoOption(bool on) { OnRoverKindOption(kOccupationStopAndGoMove, on, true); }

void TVectorCreator::PurgeKinematicPoints(bool stop_and_go) {
  std::vector<TComPropertyObject> only_kinematic;
  for (const TComPropertyObject& point : Members(job_points_)) {
    const uint32_t flags = GetPropertyULong(point.get(), kPropPointFlags);
    // Skips points of the other kind of run and points without the kinematic flag, so switching
    // off one option leaves the other option's points alone.
    if (((flags & kPointStopAndGo) != 0) != stop_and_go || (flags & kPointKinematic) == 0) continue;
    // A point with no other use is removed, any other one only loses the marks: 0x0400201C has the
    // other use 0x10 and is written back as 0x10.
    if ((flags & kOtherUses) == 0)
      only_kinematic.push_back(point);
    else
      point.set_value(kPropPointFlags, TBinValue<unsigned long>(flags & ~kKinematicMarks), 0, CurrentNotify(),
                      CurrentContext());
  }
  // Removal waits until the loop over the job's points has ended.
  for (const TComPropertyObject& point : only_kinematic) RemoveAndDestroy(point, CurrentNotify(), CurrentContext());
}
