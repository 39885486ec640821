// Class objects of the project's undo actions: each makes a new, empty
// action of its class, the way the framework rebuilds actions by class id.
// The project module registers them when it starts.
#pragma once

#include "platform/framework/undo_templates.h"

// Makes the class objects of the source-handle and events-mask undo
// actions; calling it again changes nothing.
void RegisterProjectUndoActions();
// The registered class object of clsid, null when there is none.
const TUndoActionTemplate* FindProjectUndoActionTemplate(const CLSID& clsid);
