/*
 * Wraps a list-view control in a plain frame window, so that the frame is the list's parent and
 * gets its notifications, which it passes to the element's handler. CreateElem makes the frame
 * first and the list inside it; DestroyElem takes both down through the frame. The scripted input
 * and pick methods drive the same control: they find an entry by its text, or rename the selected
 * one through the control's label edit.
 */
#include "reports/command/config_dialog_reports_list.h"

#include <string>

#include "framework/help/help_display.h"
#include "framework/help/help_files.h"
#include "platform/ui/window.h"

BOOL CReportsListWindow::CreateList(const CRect& rect, HWND parent, int32_t id) {
  if (!Create(kStyle, rect, parent, id)) return 0;
  ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  ModifyStyle(0, LVS_AUTOARRANGE);
  return 1;
}

LRESULT CReportsListWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_HELPHITTEST) {
    // The point is packed in lparam, x in the low word and y in the high one. The int16_t casts
    // keep the sign: 0xFFFF reads as -1, not 65535.
    const CPoint point{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
    return HitTest(point) + 1;
  }
  if (msg == WM_COMMANDHELP) {
    // With a context (an entry under the pointer) the entry's popup, else
    // the control's own.
    const uint32_t help_id = lparam != 0 ? kEntryHelpId : static_cast<uint32_t>(GetDlgCtrlID(hwnd));
    ShowContextHelpPopup(GetModuleHelpFile(instance_), help_id, hwnd);
    return 1;
  }
  return CListCtrl::WindowProc(hwnd, msg, wparam, lparam);
}

LRESULT CReportsListElem::Frame::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The handler's result goes back to the list as the answer, so it decides, for one, whether
  // LVN_ENDLABELEDIT keeps the new text.
  if (msg == WM_NOTIFY && owner_->handler_) return owner_->handler_(reinterpret_cast<NMHDR*>(lparam));
  return CSimpleFrameWnd::WindowProc(hwnd, msg, wparam, lparam);
}

CReportsListElem::CReportsListElem(NotifyHandler handler, YString name, CSize min_size, CSize normal_size,
                                   int32_t id, HINSTANCE instance)
    : CWindowDialogElem(nullptr, std::move(name), min_size, normal_size, id, instance),
      handler_(std::move(handler)),
      list_(instance) {}

// The windows go before frame_ and list_, the members that stand for them, are destroyed.
CReportsListElem::~CReportsListElem() { CReportsListElem::DestroyElem(); }

bool CReportsListElem::CreateElem(HWND parent) {
  if (frame_.GetSafeHwnd() != nullptr) return true;
  const CRect rect(0, 0, GetNormalSize().cx, GetNormalSize().cy);
  if (!frame_.Create(nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parent, GetCtrlId())) return false;
  // A frame without its list is of no use, so it is undone here, before SetWindow has made it
  // known.
  if (!list_.CreateList(rect, frame_.GetSafeHwnd(), GetCtrlId())) {
    ::DestroyWindow(frame_.GetSafeHwnd());
    return false;
  }
  SetWindow(frame_.GetSafeHwnd());
  return true;
}

// Destroying the frame takes its child, the list, along. IsWindow covers a frame that has already
// gone with its parent.
void CReportsListElem::DestroyElem() {
  // The entries go with the window; nobody hears of them (the dialog has
  // taken its reports back by then).
  if (HWND frame = frame_.GetSafeHwnd(); frame != nullptr && IsWindow(frame)) ::DestroyWindow(frame);
  SetWindow(nullptr);
}

HWND CReportsListElem::GetWindow(bool) const { return frame_.GetSafeHwnd(); }

void CReportsListElem::SelectEntry(int32_t index) {
  if (index < 0) {
    // Index -1 addresses all entries at once, so this clears whatever was selected or focused.
    list_.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    return;
  }
  list_.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

int32_t CReportsListElem::FindEntry(std::string_view text) const {
  // The view need not end in a zero byte but psz must, hence the copy, which has to live until
  // FindItem returns.
  const std::string wanted(text);
  LVFINDINFO find;
  find.flags = LVFI_STRING;
  find.psz = wanted.c_str();
  return list_.FindItem(find);
}

bool CReportsListElem::AcceptsInput(std::string_view) const {
  return list_.IsEditing() || ((list_.GetStyle() & LVS_EDITLABELS) != 0 && GetSelectedEntry() >= 0);
}

bool CReportsListElem::PutInput(std::string_view text) {
  // An edit already running is used as it is; a new one can be refused, and then no text is put
  // in.
  if (!list_.IsEditing() && !list_.EditLabel(GetSelectedEntry())) return false;
  return list_.EndEditLabel(std::string(text));
}

bool CReportsListElem::AcceptsPick(std::string_view text) const { return FindEntry(text) >= 0; }

bool CReportsListElem::Pick(std::string_view text, bool double_click) {
  const int32_t index = FindEntry(text);
  if (index < 0) return false;
  SelectEntry(index);
  // The entry is selected first, so a handler that asks for the selected entry on activation gets
  // this one.
  if (double_click) list_.ActivateItem(index);
  return true;
}

bool CReportsListElem::IsClassOf(std::string_view class_name) const {
  return class_name == "CReportsListElem" || CWindowDialogElem::IsClassOf(class_name);
}
