/*
 * Makes the three view commands creatable by class id and carries them out. One constant entry per
 * view ties its kind, class id, name and command id together; a factory instantiated from each
 * entry is registered during static initialisation and builds a THostViewCommand, whose
 * constructor looks the entry up again by kind. Both the applicability check and the execution
 * pass the selection through SelectedJob, so they agree on what counts as a job, and execution
 * hands that job to ToggleView.
 */
#include "platform/host/views/view_commands.h"

#include "platform/com/loader.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/views/host_view.h"

namespace kv::views {
namespace {

constexpr uint16_t kMapViewCommandId = 5300, kCadViewCommandId = 5301, kOccupationViewCommandId = 5302;

// Holds the class id by address, so the entries are compile-time constants and are ready when the
// registration below runs during static initialisation.
struct ViewClass {
  ViewKind kind;
  const CLSID* clsid;
  const char* name;
  uint16_t command_id;
};

constexpr ViewClass kMap{ViewKind::kMap, &CLSID_HostMapView, "Map View", kMapViewCommandId};
constexpr ViewClass kCad{ViewKind::kCad, &CLSID_HostCadView, "CAD View", kCadViewCommandId};
constexpr ViewClass kOccupation{ViewKind::kOccupation, &CLSID_HostOccupationView, "Occupation View",
                                kOccupationViewCommandId};

// The entry is a template argument, so each instantiation is a plain function without state. Such
// an argument must have static storage, as the entries above do.
template <const ViewClass& kClass>
HRESULT CreateViewCommand(REFIID riid, void** ppv) {
  TComObject<THostViewCommand>* command = nullptr;
  HRESULT hr = TComObject<THostViewCommand>::Create(&command, kClass.kind, *kClass.clsid);
  if (FAILED(hr)) return hr;
  hr = command->QueryInterface(riid, ppv);
  // Drops the reference from Create. After a successful query the caller's reference keeps the
  // command alive; after a failed one this destroys it.
  command->Release();
  return hr;
}

// Registered when the host library loads.
[[maybe_unused]] const bool g_registered = (kv::RegisterBuiltinClass(CLSID_HostMapView, CreateViewCommand<kMap>),
                           kv::RegisterBuiltinClass(CLSID_HostCadView, CreateViewCommand<kCad>),
                           kv::RegisterBuiltinClass(CLSID_HostOccupationView, CreateViewCommand<kOccupation>), true);

const ViewClass& ClassOf(ViewKind kind) {
  return kind == ViewKind::kMap ? kMap : kind == ViewKind::kCad ? kCad : kOccupation;
}

// The one job of the selection, or null.
ComPtr<IPropertyObject> SelectedJob(IPropertyObjectSet* selection) {
  ComPtr<IPropertyObject> job;
  // The checks run in this order because each relies on the one before. is_GUID is compared with
  // S_OK itself, since S_FALSE would also pass as success.
  if (selection == nullptr || selection->count() != 1 || FAILED(selection->get_at(0, &job)) || !job ||
      job->is_GUID(CLSID_HostJob) != S_OK)
    return {};
  return job;
}

}  // namespace

THostViewCommand::THostViewCommand(ViewKind kind, const CLSID& view_clsid) : kind_(kind), clsid_(view_clsid) {
  const ViewClass& c = ClassOf(kind);
  Init(c.name, c.name, 0, 0, c.command_id, 0, 0, 0, nullptr, GUID_NULL);
}

HRESULT THostViewCommand::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectCommand, IPictureSource>(this, iid, ppv);
}

HRESULT THostViewCommand::is_applicable(IPropertyObjectSet* selection, IUnknown*, int32_t sub_id, uint32_t) {
  return sub_id == 0 && SelectedJob(selection) ? S_OK : S_FALSE;
}

HRESULT THostViewCommand::execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t, IUnknown* environment,
                                  IUnknown*, IPropStorage*, IUnknown** result) {
  // Cleared before any check so that a caller never reads a stale pointer; no path sets it to an
  // object.
  if (result != nullptr) *result = nullptr;
  ComPtr<IPropertyObject> job = SelectedJob(selection);
  // Repeats the conditions of is_applicable, as execute does not rely on that having been called
  // first.
  if (sub_id != 0 || !job) return E_INVALIDARG;
  return ToggleView(job.Get(), clsid_, kind_, KVCoGetWindow(environment));
}

}  // namespace kv::views
