// The module side of a group session: the framework's group (which holds
// and runs the children) joined with a COM object root of the multi-
// threaded kind. The group guards its child list with the root's critical
// section, so a module's own state kept under that section and the child
// list never need two locks. Made as CComObject<Derived>; the report
// session, the KML command's and the web import's groups derive from it.
#pragma once

#include <mutex>

#include "framework/module/com_object.h"
#include "platform/framework/group_session.h"

class TGroupEngineSession : public CComObjectRoot, public TGroupEngineSessionImpl {
 public:
  TGroupEngineSession() = default;
  ~TGroupEngineSession() override = default;

  // IUnknown and IEngineSession; no reference taken (the wrapper's job).
  // A derived class with further interfaces answers those first and
  // passes the rest here.
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);

  // The object root's critical section: recursive, so a derived class may
  // hold it while the group steps its children.
  void Lock() override { critical_section_.lock(); }
  void Unlock() override { critical_section_.unlock(); }

 private:
  std::recursive_mutex critical_section_;
};
