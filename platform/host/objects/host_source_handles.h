// The stand-in project's map from a data source's handles to its objects
// (ISrcHandle2ObjectMap), until the project module serves its own: one
// table per source id, a handle bound once, bindings recorded for undo in
// the current execution context.
#pragma once

#include <map>
#include <memory>

#include "platform/framework/commands/project_interfaces.h"

// The bindings of one project; the project owns it, its faces share it.
struct THostSourceHandleTable {
  std::map<GUID, std::map<uint32_t, ComPtr<IPropertyObject>>> sources;
};

// A face of `project` answering ISrcHandle2ObjectMap over `table` (a
// tear-off that keeps the project alive); every other interface is asked
// of the project itself.
HRESULT CreateSourceHandleFace(IPropertyObject* project, std::shared_ptr<THostSourceHandleTable> table, void** out);
