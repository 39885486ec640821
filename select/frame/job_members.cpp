#include "select/frame/job_members.h"

#include "platform/host/objects/host_classes.h"
#include "select/frame/object_reading.h"

namespace kvselect {

ComPtr<IPropertyObjectSet> JobMembersOf(IPropertyObject* object, REFCLSID clsid) {
  constexpr int32_t kOwner = 50;
  // Ownership has no cycles, but a bound keeps a damaged chain finite.
  ComPtr<IPropertyObject> current(object);
  for (int depth = 0; current && depth < 64; ++depth) {
    if (IsOfClass(current.Get(), CLSID_HostJob)) return MembersIn(current.Get(), kOwner, &clsid);
    current = ObjectIn(current.Get(), kOwner);
  }
  return nullptr;
}

}  // namespace kvselect
