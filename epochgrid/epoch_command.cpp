/*
 * Opens epoch grids on request and describes the command to its host. execute goes through
 * CreateView, which builds a grid for at most one selected occupation and hands it the command's
 * own options part, so the grids opened by one command object share those options. The remaining
 * methods answer which interfaces, categories and object classes the command serves.
 */
#include "epochgrid/epoch_command.h"

#include "epochgrid/epoch_view.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/objects/host_classes.h"

using namespace epochgrid;

namespace {
constexpr uint32_t kStrEpochView = 1000;
constexpr uint32_t kStrEpochViewComment = 1001;
constexpr uint32_t kCommandGroup = 16;
constexpr uint32_t kPriority = 2000;
}  // namespace

CEpochGridCommand::CEpochGridCommand() {
  TPropertyObjectCommand::Init(LoadModuleString(kStrEpochView), LoadModuleString(kStrEpochViewComment), kCommandGroup, kEpochViewShortcut,
       kEpochViewCommandId, 0, 0, kPriority, GetModuleInstance(), GUID_NULL);
}

CEpochGridCommand::~CEpochGridCommand() = default;

HRESULT CEpochGridCommand::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // IUnknown must always come from the same base, because COM compares that pointer to tell
  // whether two interfaces belong to one object.
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (iid == IID_OF(IPictureSource))
    *ppv = static_cast<IPictureSource*>(this);
  else if (iid == IID_OF(IViewCommand))
    *ppv = static_cast<IViewCommand*>(this);
  else if (iid == IID_OF(IKorvelToolsClassCategory))
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  else if (iid == IID_OF(IPropertyObject))
    *ppv = static_cast<IPropertyObject*>(static_cast<TMapPropertyObjectImp*>(this));
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CEpochGridCommand::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT CEpochGridCommand::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

const GUID* const* CEpochGridCommand::GetApplicableClasses() {
  // The null entry ends the table, as the caller gets no length with it.
  static const GUID* const table[] = {&CLSID_HostGpsOccupation, nullptr};
  return table;
}

HRESULT CEpochGridCommand::CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) {
  if (view == nullptr) return E_POINTER;
  *view = nullptr;
  // An empty or null selection still opens a grid, with a null occupation; two or more objects are
  // refused with kTooManyObjects.
  const uint32_t count = selection != nullptr ? selection->count() : 0;
  if (count > 1) return kTooManyObjects;
  ComPtr<IPropertyObject> occupation;
  if (count == 1) selection->get_at(0, &occupation);
  auto* grid = new CComObject<CEpochGrid>();
  // This reference passes to the caller through *view, so it is not released here.
  grid->AddRef();
  grid->Init(occupation.Get(), Options(), environment);
  *view = static_cast<IPropertyObjectSelectionSource*>(grid);
  return S_OK;
}

HRESULT CEpochGridCommand::execute(IPropertyObjectSet* selection, int32_t, uint32_t, IUnknown* environment,
                                   IUnknown*, IPropStorage*, IUnknown** result) {
  if (result == nullptr) return E_POINTER;
  ComPtr<IUnknown> view;
  const HRESULT hr = CreateView(selection, environment, &view);
  if (FAILED(hr)) return hr;
  // QueryInterface adds a reference for the result, while the ComPtr drops the one from CreateView
  // on return, so the caller ends up with exactly one.
  return view->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(result)) == S_OK ? hr : E_NOINTERFACE;
}
