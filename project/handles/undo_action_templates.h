// Class objects of the project's undo actions: each makes a new, empty
// action of its class, the way the framework rebuilds actions by class id.
// The project module registers them when it starts.
#pragma once

#include "platform/framework/undo.h"

class TUndoActionTemplate {
 public:
  virtual ~TUndoActionTemplate() = default;
  virtual const CLSID& GetClassId() const = 0;
  // A new action with no reference taken yet (null when out of memory).
  virtual TUndoAction* CreateAction() const = 0;
};

template <class Action>
class TUndoActionTemplateImpl final : public TUndoActionTemplate {
 public:
  const CLSID& GetClassId() const override { return Action::ClassId(); }
  TUndoAction* CreateAction() const override { return new (std::nothrow) Action(); }
};

// Makes the class objects of the source-handle and events-mask undo
// actions; calling it again changes nothing.
void RegisterProjectUndoActions();
// The registered class object of clsid, null when there is none.
const TUndoActionTemplate* FindProjectUndoActionTemplate(const CLSID& clsid);
