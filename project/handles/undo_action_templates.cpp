#include "project/handles/undo_action_templates.h"

#include <memory>
#include <mutex>
#include <vector>

#include "project/handles/events_mask_map.h"
#include "project/handles/src_handle_map.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<TUndoActionTemplate>> templates;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterProjectUndoActions() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.templates.empty()) return;
  r.templates.push_back(std::make_unique<TUndoActionTemplateImpl<TSrcHandleUndoAction>>());
  r.templates.push_back(std::make_unique<TUndoActionTemplateImpl<TObjWithEventsMaskUndoAction>>());
}

const TUndoActionTemplate* FindProjectUndoActionTemplate(const CLSID& clsid) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& t : r.templates)
    if (t->GetClassId() == clsid) return t.get();
  return nullptr;
}
