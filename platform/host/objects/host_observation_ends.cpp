/*
 * Keeps an observation's point links 3 and 4 equal to the point of the first occupation in its
 * sets 55 and 56. One function starts from an observation whose set changed, the other from an
 * occupation and reaches the observations it comes first in.
 */
#include "platform/host/objects/host_observation_ends.h"

#include <vector>

#include "platform/com/com.h"

namespace {

constexpr int32_t kPropPoint = 2;

struct EndRule {
  int32_t set_id;
  int32_t point_id;
};
constexpr EndRule kEnds[] = {{55, 3}, {56, 4}};

ComPtr<IPropertyObject> FirstMember(IPropertyObject* object, int32_t set_id) {
  ComPtr<IPropertyObjectSet> set;
  ComPtr<IPropertyObject> first;
  if (SUCCEEDED(object->get_Members(set_id, nullptr, &set)) && set && set->count() > 0) set->get_at(0, &first);
  return first;
}

}  // namespace

void FollowFirstOccupationPoint(IPropertyObject* observation, int32_t point_id, int32_t set_id, BOOL notify,
                                POExecutionContext* ctx) {
  ComPtr<IPropertyObject> first = FirstMember(observation, set_id);
  // An empty set leaves the link as it is, whereas a first occupation without a point clears it.
  if (!first) return;
  ComPtr<IPropertyObject> point;
  first->get_Object(kPropPoint, &point, 0);
  ComPtr<IPropertyObject> now;
  observation->get_Object(point_id, &now, 0);
  // Written only on a difference, so a link already in step causes no change.
  if (now.Get() != point.Get()) observation->set_Object(point_id, point.Get(), notify, ctx, -1);
}

void FollowOccupationPoint(IPropertyObject* occupation, BOOL notify, POExecutionContext* ctx) {
  for (const EndRule& end : kEnds) {
    // The occupation's set of the same id holds the observations it is a
    // base (rover) of; taken first, as the writes below may reorder nothing
    // but hold references.
    ComPtr<IPropertyObjectSet> observations;
    if (FAILED(occupation->get_Members(end.set_id, nullptr, &observations)) || !observations) continue;
    std::vector<ComPtr<IPropertyObject>> held;
    for (uint32_t i = 0; i < observations->count(); ++i) {
      ComPtr<IPropertyObject> o;
      if (SUCCEEDED(observations->get_at(i, &o)) && o) held.push_back(o);
    }
    // An observation that lists this occupation second or later follows another one and is
    // skipped.
    for (const auto& observation : held)
      if (FirstMember(observation.Get(), end.set_id).Get() == occupation)
        FollowFirstOccupationPoint(observation.Get(), end.point_id, end.set_id, notify, ctx);
  }
}
