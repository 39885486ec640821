/*
 * Opens a window that lists the messages of chosen chat users, and supplies the command that asks
 * for it. A run of the command goes through execute to create_Window, which makes the view object,
 * takes the command's own name as the caption and has the view build its list. The chosen users go
 * to the list element's constructor, while the messages come from the class collection. The order
 * in Create matters: the list element comes first, then its message set, then the window.
 */
#include "collaboration/messages/history_view.h"

#include <new>

#include "collaboration/messages/message_model.h"
#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/host/host_calls.h"
#include "platform/ui/window.h"

namespace {

constexpr uint32_t kStrViewHistory = 214;

}  // namespace

// --- The view -------------------------------------------------------------

HRESULT CMsgHistoryView::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectView)) *ppv = static_cast<IPropertyObjectView*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

CMsgHistoryView::~CMsgHistoryView() = default;

// Null until Create has made the list element.
HWND CMsgHistoryView::GetSafeHwnd() const { return list_ ? list_->GetWindow(true) : nullptr; }

HRESULT CMsgHistoryView::Create(IPropertyObjectSet* users, IUnknown* environment, HINSTANCE module,
                                const YString& caption) {
  HRESULT hr = Init(this, module, -1, -1, environment);
  if (FAILED(hr)) return hr;
  list_ = std::make_unique<CHistoryListElem>(environment, users, 0, -1, module);
  ComPtr<IPropertyObjectSet> messages;
  hr = GetMessages(&messages);
  if (FAILED(hr)) return hr;
  // A success code without a set still counts as a failure, so the list is never handed a null
  // set.
  if (!messages) return E_UNEXPECTED;
  hr = list_->List().SetObject(messages.Get(), CLSID_MsgUser_Message, "\xFF");
  if (FAILED(hr)) return hr;
  if (!list_->CreateElem(KVCoGetWindow(environment))) return E_FAIL;
  SetWindowText(list_->GetWindow(true), caption.c_str());
  return S_OK;
}

// --- The command ----------------------------------------------------------

CMsgHistoryCmd::CMsgHistoryCmd() {
  Init(LoadModuleString(kStrViewHistory), "", 0, 0, kViewHistoryCommandId, 0, 0, kViewHistoryPriority,
       GetModuleInstance(), GUID_NULL);
}

HRESULT CMsgHistoryCmd::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Each cast picks the base whose method table the caller expects; the bases lie at different
  // addresses in the object, so a bare "this" would not do. IUnknown goes through the command
  // base, which gives the object one fixed identity.
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (iid == IID_OF(IPictureSource))
    *ppv = static_cast<IPictureSource*>(this);
  else if (iid == IID_OF(IViewCommand))
    *ppv = static_cast<IViewCommand*>(this);
  else if (iid == IID_OF(IKorvelToolsClassCategory))
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CMsgHistoryCmd::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT CMsgHistoryCmd::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

HRESULT CMsgHistoryCmd::execute(IPropertyObjectSet* selection, int32_t, uint32_t flags, IUnknown* environment,
                                IUnknown*, IPropStorage*, IUnknown** result) {
  if (selection == nullptr) return E_INVALIDARG;
  if (flags & 1) return KV_E_HISTORY_FLAGS;
  // An empty selection is no error: S_FALSE, no window, and *result is left as it was.
  if (selection->count() == 0) return S_FALSE;
  ComPtr<IUnknown> view;
  HRESULT hr = create_Window(selection, environment, &view);
  if (FAILED(hr)) return hr;
  if (result != nullptr) *result = view.Detach();
  return S_OK;
}

HRESULT CMsgHistoryCmd::create_Window(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** out) {
  if (selection == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  auto* view = new (std::nothrow) CComObject<CMsgHistoryView>();
  if (view == nullptr) return E_OUTOFMEMORY;
  // Holds the view from here on, so that a failed Create lets go of it on return, while success
  // passes this same reference to the caller.
  ComPtr<IPropertyObjectView> keep;
  view->QueryInterface(IID_OF(IPropertyObjectView), keep.AsVoidOut());
  YString caption;
  get_Name(0, environment, &caption);
  HRESULT hr = view->Create(selection, environment, GetModule(), caption);
  if (FAILED(hr)) return hr;
  *out = keep.Detach();
  return S_OK;
}
