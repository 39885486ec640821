// The host's commands under the view class ids (CLSID_HostMapView,
// CLSID_HostCadView, CLSID_HostOccupationView), built-in classes that
// CoCreateInstance and KVCoExecCommand reach: run on a selection of one job
// (or the project over it) they open that job's view, in a frame under the
// environment's main window; run again on the same job they close it. Sub
// id 0 only; the flags are not read. Property-object requests for the same
// class ids still reach the view options classes of the object model.
#pragma once

#include "platform/framework/com_object.h"
#include "platform/framework/commands/command.h"
#include "platform/host/views/view_painter.h"

namespace kv::views {

class THostViewCommand : public TComObjectRoot, public TPropertyObjectCommand {
 public:
  THostViewCommand(ViewKind kind, const CLSID& view_clsid);
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  HRESULT is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                        uint32_t flags) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

 private:
  ViewKind kind_;
  CLSID clsid_;
};

// Makes sure the three classes are registered (they register themselves
// when the host library loads; this keeps the registration linked in).
void RegisterViewCommands();

}  // namespace kv::views
