/*
 * Offers the import command on projects and points and opens its view. IsApplicableObject holds
 * the rule for one object, and is_applicable asks it for the whole selection. can_execute and
 * execute both look up an open view for the first selected object through FindView: the former
 * reports it in the state flags, the latter activates it, or calls CreateView if there is none.
 */
#include "sidemodules/netimport/net_import_command.h"

#include <new>

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/host/objects/host_classes.h"
#include "sidemodules/netimport/net_import_view.h"

namespace netimport {
namespace {

constexpr uint32_t kMainGroup = 1;
constexpr uint32_t kSubGroup = 16;
constexpr int32_t kSubPoints = 1;
constexpr uint32_t kViewOpenFlag = 2;

// The folder class: the class of the objects every object holds in its
// property 50.
const GUID* const kApplicableClasses[] = {&CLSID_HostPoint, &CLSID_HostProject, nullptr};

// The cast to Face matters: with several interface bases, each has its own address within the
// object, and a void pointer taken from the wrong one would call through the wrong table.
template <class Face, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Face*>(self);
  return true;
}

// Gives null for a null or empty set.
ComPtr<IPropertyObject> FirstOf(IPropertyObjectSet* set) {
  ComPtr<IPropertyObject> first;
  if (set != nullptr && set->count() > 0) set->get_at(0, &first);
  return first;
}

}  // namespace

CNetImportCmd::CNetImportCmd() {
  const YString name = LoadModuleString(kStrName);
  const YString comment = LoadModuleString(kStrComment);
  Init(name, comment, kMainGroup, 0, kCommandId, 0, 0, kPriority, GetModuleInstance(), GUID_NULL);
  AddSubId(name, comment, kSubGroup, 0, kSubCommandId, 0, kPriority, YString(), GUID_NULL);
}

HRESULT CNetImportCmd::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is a base of several of the interfaces, so one of them must be chosen, and always the
  // same one: COM compares IUnknown pointers to tell whether two interfaces belong to one object.
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT CNetImportCmd::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT CNetImportCmd::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

const GUID* const* CNetImportCmd::GetApplicableClasses() { return kApplicableClasses; }

HBITMAP CNetImportCmd::create_bitmap(int32_t, int32_t, const GUID*) {
  return LoadBitmap(GetModuleInstance(), kCommandId);
}

// Sub-command 0 fits projects and sub-command 1 fits points; other ids fit nothing. The comparison
// is with S_OK because S_FALSE would also count as a success.
HRESULT CNetImportCmd::IsApplicableObject(IPropertyObject* object, IUnknown*, int32_t sub_id) {
  if (object == nullptr) return S_FALSE;
  if (sub_id == 0) return object->is_GUID(CLSID_HostProject) == S_OK ? S_OK : S_FALSE;
  if (sub_id == kSubPoints) return object->is_GUID(CLSID_HostPoint) == S_OK ? S_OK : S_FALSE;
  return S_FALSE;
}

HRESULT CNetImportCmd::is_applicable(IPropertyObjectSet* selection, IUnknown* environment, int32_t sub_id,
                                     uint32_t) {
  if (selection == nullptr || selection->count() == 0) return S_FALSE;
  // Every object must fit, and the first that does not ends the loop with its own answer. A
  // project and a point selected together therefore fit neither sub-command.
  for (uint32_t i = 0, n = selection->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (FAILED(selection->get_at(i, &object))) return S_FALSE;
    const HRESULT hr = IsApplicableObject(object.Get(), environment, sub_id);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT CNetImportCmd::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                   IUnknown* environment) {
  if (selection == nullptr || environment == nullptr) return E_INVALIDARG;
  if (selection->count() == 0) return S_FALSE;
  const HRESULT hr = TPropertyObjectCommand::can_execute(selection, sub_id, state_flags, environment);
  if (hr != S_OK) return hr;
  if (state_flags != nullptr) {
    ComPtr<IPropertyObjectView> found;
    // The flag is added to the bits already there. FindView can succeed with S_FALSE and no view,
    // so both the result and the pointer are tested.
    if (FindView(FirstOf(selection).Get(), environment, &found) == S_OK && found) *state_flags |= kViewOpenFlag;
  }
  return S_OK;
}

HRESULT CNetImportCmd::execute(IPropertyObjectSet* selection, int32_t, uint32_t flags, IUnknown* environment,
                               IUnknown*, IPropStorage*, IUnknown** result) {
  // Cleared before any return, so the caller sees null on every path that makes no view, including
  // the one that activates an open view.
  if (result != nullptr) *result = nullptr;
  // Tested before the selection, so bit 0 brings the refusal even with a null selection.
  if ((flags & 1u) != 0) return kExecuteRefused;
  if (selection == nullptr) return E_INVALIDARG;
  if (selection->count() == 0) return S_FALSE;
  ComPtr<IPropertyObjectView> open;
  if (FindView(FirstOf(selection).Get(), environment, &open) == S_OK && open) {
    const ComPtr<IPropertyObjectViewSite> site = ViewSiteOf(environment);
    return site ? site->ActivateView(open.Get()) : S_FALSE;
  }
  ComPtr<IUnknown> view;
  const HRESULT hr = CreateView(selection, environment, &view);
  if (FAILED(hr)) return hr;
  // Detach passes the reference to the caller. Without a result slot the local pointer releases it
  // on return.
  if (result != nullptr) *result = view.Detach();
  return S_OK;
}

// The lookup uses the command's class id together with the object. An environment without a view
// site gives S_FALSE and a null view, which callers treat as no open view.
HRESULT CNetImportCmd::FindView(IPropertyObject* object, IUnknown* environment, IPropertyObjectView** view) {
  if (view == nullptr) return E_POINTER;
  *view = nullptr;
  const ComPtr<IPropertyObjectViewSite> site = ViewSiteOf(environment);
  return site ? site->FindView(CLSID_NetImportCmd, object, view) : S_FALSE;
}

HRESULT CNetImportCmd::CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) {
  if (view == nullptr) return E_POINTER;
  *view = nullptr;
  auto* made = new (std::nothrow) CComObject<CNetImportView>();
  if (made == nullptr) return E_OUTOFMEMORY;
  // A new CComObject starts with a count of zero. This reference keeps the view alive through
  // Init, where a passing AddRef and Release would otherwise destroy it; on success it becomes the
  // caller's.
  static_cast<IPropertyObjectView*>(made)->AddRef();
  const HRESULT hr = made->Init(environment, selection, GetModuleInstance(), 0, 0, LoadModuleString(kStrTitle));
  if (FAILED(hr)) {
    // Close must come before Release, which may destroy the view.
    made->Close();
    static_cast<IPropertyObjectView*>(made)->Release();
    return hr;
  }
  *view = static_cast<IPropertyObjectView*>(made);
  return S_OK;
}

}  // namespace netimport
