// Undo: actions of module code wrapped as undo units, and the undo manager
// that keeps one named step per committed context. Units are not persisted.
#pragma once

#include <atomic>

#include "platform/framework/execution_context.h"

// An undo action of module code. Its work is its inversion, which makes
// the opposite change under the current context (so redo gets recorded).
class TUndoAction {
 public:
  virtual HRESULT Save(IUnknown* stream) {
    (void)stream;
    return S_OK;
  }
  virtual HRESULT Load(IUnknown* stream) {
    (void)stream;
    return S_OK;
  }
  virtual HRESULT Invert() = 0;

  void AddRefAction() { ++ref_; }
  void ReleaseAction() {
    if (--ref_ == 0) delete this;
  }

 protected:
  virtual ~TUndoAction() = default;

 private:
  std::atomic<int32_t> ref_{0};
};

// Wraps action (which gains a reference) as a unit of manager.
HRESULT KVCoCreateUndoUnit(const YString& name, IOleUndoManager* manager, TUndoAction* action, IOleUndoUnit** out);

// A new undo manager (environments make their own).
HRESULT KVCoCreateUndoManager(IOleUndoManager** out);
