#include "platform/framework/undo_templates.h"

#include <mutex>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<const TUndoActionTemplate*> templates;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

HRESULT KVCoRegisterUndoActionTemplate(const TUndoActionTemplate* action_template) {
  if (action_template == nullptr) return E_POINTER;
  const CLSID& id = action_template->GetClassId();
  if (id == GUID_NULL) return E_INVALIDARG;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const TUndoActionTemplate* t : r.templates) {
    if (t == action_template) return S_FALSE;
    if (t->GetClassId() == id) return E_INVALIDARG;
  }
  r.templates.push_back(action_template);
  return S_OK;
}

HRESULT KVCoUnregisterUndoActionTemplate(const TUndoActionTemplate* action_template) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.templates.begin(); it != r.templates.end(); ++it) {
    if (*it == action_template) {
      r.templates.erase(it);
      return S_OK;
    }
  }
  return S_FALSE;
}

const TUndoActionTemplate* KVCoFindUndoActionTemplate(const CLSID& class_id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const TUndoActionTemplate* t : r.templates)
    if (t->GetClassId() == class_id) return t;
  return nullptr;
}

HRESULT KVCoCreateUndoAction(const CLSID& class_id, TUndoAction** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  const TUndoActionTemplate* t = KVCoFindUndoActionTemplate(class_id);
  if (t == nullptr) return REGDB_E_CLASSNOTREG;
  TUndoAction* action = t->CreateAction();
  if (action == nullptr) return E_OUTOFMEMORY;
  action->AddRefAction();
  *out = action;
  return S_OK;
}
