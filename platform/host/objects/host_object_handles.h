// The stand-in project's object handle map (IObjectHandleMap), until the
// project module serves its own: the handles under which the job's objects
// are stored and named in exchange files. Objects loaded with a handle keep
// it; objects made since get the next free one when first asked.
#pragma once

#include <memory>

#include "platform/framework/commands/object_handles.h"

// The handles of one project; the project owns it, its faces share it.
struct THostObjectHandleTable final : IObjectHandleMapImpl {
  // Lifetime is the shared pointer's; the table is never handed out alone.
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// A face of `project` answering IObjectHandleMap over `table` (a tear-off
// that keeps the project alive); every other interface is asked of the
// project itself. The project is never kept in its own map: it answers for
// its own handle.
HRESULT CreateObjectHandleFace(IPropertyObject* project, std::shared_ptr<THostObjectHandleTable> table, void** out);
