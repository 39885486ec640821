#include "platform/host/objects/host_source_handles.h"

#include "platform/framework/execution_context.h"
#include "platform/framework/undo.h"
#include "platform/host/objects/host_tear_off.h"

namespace {

// Sets a handle's binding back to what it was (its undo and redo).
class RestoreBinding final : public TUndoAction {
 public:
  RestoreBinding(std::shared_ptr<THostSourceHandleTable> table, GUID source, uint32_t handle,
                 ComPtr<IPropertyObject> object)
      : table_(std::move(table)), source_(source), handle_(handle), object_(std::move(object)) {}
  HRESULT Invert() override;

 private:
  std::shared_ptr<THostSourceHandleTable> table_;
  GUID source_;
  uint32_t handle_;
  ComPtr<IPropertyObject> object_;
};

// Changes a binding and records the way back in the current context.
void Rebind(const std::shared_ptr<THostSourceHandleTable>& table, const GUID& source, uint32_t handle,
            IPropertyObject* object) {
  auto& handles = table->sources[source];
  ComPtr<IPropertyObject> previous;
  if (const auto it = handles.find(handle); it != handles.end()) previous = it->second;
  if (object != nullptr)
    handles[handle] = object;
  else
    handles.erase(handle);
  POExecutionContext* ctx = CurrentContext();
  if (ctx == nullptr) return;
  auto* action = new RestoreBinding(table, source, handle, previous);
  action->AddRefAction();
  ComPtr<IOleUndoUnit> unit;
  if (SUCCEEDED(KVCoCreateUndoUnit("", ctx->GetUndoManager(), action, &unit))) ctx->AddUnit(unit.Get());
  action->ReleaseAction();
}

HRESULT RestoreBinding::Invert() {
  Rebind(table_, source_, handle_, object_.Get());
  return S_OK;
}

class SourceHandleFace final : public THostTearOff<ISrcHandle2ObjectMap> {
 public:
  SourceHandleFace(IPropertyObject* project, std::shared_ptr<THostSourceHandleTable> table)
      : THostTearOff(project), table_(std::move(table)) {}

  HRESULT GetObjectBySrcHandle(const GUID* source, uint32_t handle, IPropertyObject** out) override {
    if (source == nullptr || out == nullptr) return E_POINTER;
    *out = nullptr;
    const auto table = table_->sources.find(*source);
    if (table == table_->sources.end()) return S_FALSE;
    const auto it = table->second.find(handle);
    if (it == table->second.end()) return S_FALSE;
    *out = it->second.Get();
    (*out)->AddRef();
    return S_OK;
  }

  HRESULT SetObjectSrcHandle(const GUID* source, uint32_t handle, IPropertyObject* object) override {
    if (source == nullptr) return E_POINTER;
    const auto table = table_->sources.find(*source);
    const bool bound = table != table_->sources.end() && table->second.contains(handle);
    if (object != nullptr && bound) return kSrcHandleInUse;
    if (object == nullptr && !bound) return S_FALSE;
    Rebind(table_, *source, handle, object);
    return S_OK;
  }

 private:
  std::shared_ptr<THostSourceHandleTable> table_;
};

}  // namespace

HRESULT CreateSourceHandleFace(IPropertyObject* project, std::shared_ptr<THostSourceHandleTable> table, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (project == nullptr || !table) return E_POINTER;
  auto* face = new SourceHandleFace(project, std::move(table));
  *out = static_cast<ISrcHandle2ObjectMap*>(face);
  return S_OK;
}
