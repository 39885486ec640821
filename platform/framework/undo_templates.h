// Templates of undo actions, by class id: each makes a new, empty action of
// its class, so that the framework (or a module) can rebuild an action it
// knows only by its class. A module registers its templates when it starts
// and unregisters them before it goes.
#pragma once

#include <new>

#include "platform/framework/undo.h"

class TUndoActionTemplate {
 public:
  virtual ~TUndoActionTemplate() = default;
  virtual const CLSID& GetClassId() const = 0;
  // A new action with no reference taken yet (null when out of memory).
  virtual TUndoAction* CreateAction() const = 0;
};

// The template of an action class with a static ClassId() and a
// constructor without arguments that makes its empty action.
template <class Action>
class TUndoActionTemplateImpl final : public TUndoActionTemplate {
 public:
  const CLSID& GetClassId() const override { return Action::ClassId(); }
  TUndoAction* CreateAction() const override { return new (std::nothrow) Action(); }
};

// The registry keeps the caller's pointer: the template must outlive its
// registration. Registering the same template again answers S_FALSE;
// another template of a class id already registered is refused
// (E_INVALIDARG), as is the null class id.
HRESULT KVCoRegisterUndoActionTemplate(const TUndoActionTemplate* action_template);
// S_FALSE when the template was not registered.
HRESULT KVCoUnregisterUndoActionTemplate(const TUndoActionTemplate* action_template);
// The registered template of the class, null when there is none.
const TUndoActionTemplate* KVCoFindUndoActionTemplate(const CLSID& class_id);
// A new empty action of the class, add-referenced (REGDB_E_CLASSNOTREG
// when no template of that class is registered).
HRESULT KVCoCreateUndoAction(const CLSID& class_id, TUndoAction** out);
