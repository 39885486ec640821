// Undo: actions of module code wrapped as undo units, and the undo manager
// that keeps one named step per committed context. Units are not persisted.
#pragma once

#include <atomic>

#include "platform/framework/execution_context.h"
#include "platform/framework/objstore/result_functor.h"

// An undo action of module code. Its undo step runs when its unit is
// carried out and gets the undo manager doing it; by default the step is
// the inversion, which makes the opposite change under the current context
// (so redo gets recorded). An action that builds its opposite itself adds
// that action's unit to the manager during the step: it lands in the step
// being recorded, so it becomes the redo (or undo) step like any change.
class TUndoAction : public yq_std::result_functor<HRESULT, IOleUndoManager*> {
 public:
  // An action of no class: nothing rebuilds it by class id.
  TUndoAction() = default;
  // An action of a class whose template (undo_templates.h) makes empty ones.
  explicit TUndoAction(const CLSID& class_id) : class_id_(class_id) {}
  TUndoAction(const TUndoAction&) = delete;
  TUndoAction& operator=(const TUndoAction&) = delete;

  const CLSID& GetClassId() const { return class_id_; }

  virtual HRESULT Save(IUnknown* stream) {
    (void)stream;
    return S_OK;
  }
  virtual HRESULT Load(IUnknown* stream) {
    (void)stream;
    return S_OK;
  }
  virtual HRESULT Invert() { return E_NOTIMPL; }
  // The undo step. manager: the manager carrying the unit out; null when
  // the change is rolled back, which records nothing.
  HRESULT operator()(IOleUndoManager* manager) override {
    (void)manager;
    return Invert();
  }

  void AddRefAction() { ++ref_; }
  void ReleaseAction() {
    if (--ref_ == 0) delete this;
  }

 protected:
  ~TUndoAction() override = default;

 private:
  CLSID class_id_{};
  std::atomic<int32_t> ref_{0};
};

// Wraps action (which gains a reference) as a unit of manager; carrying
// the unit out runs the action's undo step with the manager doing it.
HRESULT KVCoCreateUndoUnit(const YString& name, IOleUndoManager* manager, TUndoAction* action, IOleUndoUnit** out);

// A new undo manager (environments make their own).
HRESULT KVCoCreateUndoManager(IOleUndoManager** out);
