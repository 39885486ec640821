/*
 * Keeps a selection of objects over a set it holds by reference, and matches typed text against
 * the objects' names. The selection may outlive an object's membership in the set, so readers go
 * through SelectedObjects, which filters it at each call. SetObject and a successful Select end by
 * calling the listener, which therefore sees the new state.
 */
#include "collaboration/dialogs/object_list_elem.h"

#include "framework/values/typed_value.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/messages.h"

namespace {

YString NameOf(IPropertyObject* object) {
  TBinValue<YString> name;
  // A failed read gives an empty name, so such an object cannot be picked by typing: Select takes
  // empty text as a clear.
  if (object->get_Value(1, &name, 0) != S_OK) return {};
  return name.Get();
}

}  // namespace

CObjectListElem::CObjectListElem(CSize min_size, CSize normal_size, uint32_t style, uint32_t ex_style,
                                 HINSTANCE instance)
    : CWindowDialogElem(nullptr, kListName, min_size, normal_size, instance), style_(style), ex_style_(ex_style) {}

void CObjectListElem::SetObject(IPropertyObjectSet* set, const CLSID& clsid) {
  set_ = set;
  clsid_ = clsid;
  selection_.clear();
  if (listener_) listener_();
}

std::vector<ComPtr<IPropertyObject>> CObjectListElem::SelectedObjects() const {
  std::vector<ComPtr<IPropertyObject>> shown;
  if (!set_) return shown;
  // selection_ itself is not pruned: an object that leaves the set and comes back counts as
  // selected again.
  for (const ComPtr<IPropertyObject>& o : selection_)
    if (set_->contains(o.Get()) == S_OK) shown.push_back(o);
  return shown;
}

HRESULT CObjectListElem::CollectSelection(IPropertyObjectSet* out) const {
  if (out == nullptr) return E_POINTER;
  for (const ComPtr<IPropertyObject>& o : SelectedObjects()) {
    // Skips what `out` already holds, including an object picked twice. If an insert fails, the
    // objects put in before it stay there.
    if (out->contains(o.Get()) == S_OK) continue;
    HRESULT hr = out->insert(o.Get(), 0, nullptr, -1);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

ComPtr<IPropertyObject> CObjectListElem::FindRow(std::string_view name) const {
  if (!set_) return {};
  for (uint32_t i = 0, n = set_->count(); i < n; ++i) {
    ComPtr<IPropertyObject> o;
    // The first match in set order wins, so a later object of the same name is out of reach.
    if (set_->get_at(i, &o) == S_OK && o && NameOf(o.Get()) == name) return o;
  }
  return {};
}

bool CObjectListElem::Select(std::string_view name) {
  if (name.empty()) {
    selection_.clear();
  } else {
    ComPtr<IPropertyObject> row = FindRow(name);
    // An unknown name returns before the old selection is touched or the listener called.
    if (!row) return false;
    // Picking A and then B leaves only B in a single-selection list, but both in a multiple one.
    if (!IsMultiSelect()) selection_.clear();
    selection_.push_back(row);
  }
  if (listener_) listener_();
  return true;
}

// The list stands for a window of its own: it needs one so that its
// commands and help hit tests find it.
bool CObjectListElem::CreateElem(HWND parent) { return CDialogElement::CreateElem(parent); }

void CObjectListElem::DestroyElem() { CDialogElement::DestroyElem(); }

bool CObjectListElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CObjectListElem" || CWindowDialogElem::IsClassOf(class_name);
}

bool CObjectListElem::AcceptsInput(std::string_view text) const { return text.empty() || FindRow(text); }

bool CObjectListElem::PutInput(std::string_view text) { return AcceptsInput(text) && Select(text); }

void CObjectListElem::SetContextCommand(int32_t command, YString caption) {
  context_command_ = command;
  context_caption_ = std::move(caption);
}

void CObjectListElem::OnContextMenu(HWND hwnd, CPoint screen_point) {
  if (context_command_ == 0) return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  AppendMenu(menu, MF_STRING, static_cast<UINT_PTR>(context_command_), context_caption_.c_str());
  const int32_t chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen_point.x, screen_point.y, 0, hwnd, nullptr);
  DestroyMenu(menu);
  // TPM_RETURNCMD makes the menu return the chosen id, or 0 when dismissed, instead of posting it,
  // so the command is sent here by hand.
  if (chosen == context_command_)
    SendMessage(GetParent(hwnd), WM_COMMAND, static_cast<uint16_t>(context_command_), 0);
}

LRESULT CObjectListElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CONTEXTMENU) {
    OnContextMenu(hwnd, kvhelp::PointFromParam(lparam));
    return 0;
  }
  return CWindowDialogElem::WindowProc(hwnd, msg, wparam, lparam);
}
