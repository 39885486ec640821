// One conversation: the chat beside its receivers, "Send" and "Close".
#include "collaboration/centre/centre_settings.h"
#include "collaboration/centre/chat_elements.h"
#include "collaboration/messages/message_model.h"
#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {
constexpr uint32_t kSessionContainerStyle = 0x200;
}  // namespace

// --- The splitter element ------------------------------------------------------

CMsgSplitterElem::CMsgSplitterElem(IUnknown* environment, IPropertyObject* first, IPropertyObject* second, int32_t id)
    : CDialogElement(YString(), id, 0, GetModuleInstance()),
      environment_(environment),
      first_(first),
      second_(second),
      users_(nullptr, AFX_IDW_PANE_FIRST + 1),
      chat_(environment, first) {
  // The minimum of zero lets the layout around it squeeze this element to nothing.
  SetMinSize(CSize{0, 0});
  SetNormalSize(CSize{16, 16});
}

// Virtual calls in a destructor stop at this class, so the teardown of the chat and the users list
// has to start here; the base destructor would not reach it.
CMsgSplitterElem::~CMsgSplitterElem() { DestroyElem(); }

// Builds from the outside in, because each window needs its parent: the element, the splitter with
// one row and two columns, the chat in column 0, then the users list. An existing splitter window
// means the work is done, so a second call returns true and changes nothing.
bool CMsgSplitterElem::CreateElem(HWND parent) {
  if (outer_.GetSafeHwnd() != nullptr) return true;
  if (!CDialogElement::CreateElem(parent)) return false;
  if (!outer_.CreateStatic(GetSafeHwnd(), 1, 2, WS_CHILD | WS_VISIBLE, AFX_IDW_PANE_FIRST)) return false;
  if (!chat_.Create(outer_.GetSafeHwnd(), WS_CHILD | WS_VISIBLE, outer_.IdFromRowCol(0, 0))) return false;
  if (!users_.CreateElem(outer_.GetSafeHwnd())) return false;
  // Only the first party starts ticked, even when there is a second one. A forwarding session has
  // no first party and starts with no ticks.
  if (first_) {
    TComPropertyObjectSet first_only = TComPropertyObjectSet::NewObj(1, false);
    first_only.get()->insert(first_.Get(), 0, nullptr, -1);
    users_.SetCheckedUsers(first_only.get());
  }
  // A stored negative width, say -5, becomes 0. The width is set before RecalcLayout, which
  // applies it to the panes.
  outer_.SetColumnWidth(
      std::max(centre::ReadCentreSetting(environment_, centre::kUsersSplitterKey, centre::kUsersSplitterDefault), 0));
  outer_.RecalcLayout();
  return true;
}

// Takes the panes down before the splitter that holds them, and the element's own window last. The
// handle checks let it run when creation never happened or stopped half way.
void CMsgSplitterElem::DestroyElem() {
  users_.DestroyElem();
  if (chat_.GetSafeHwnd() != nullptr) DestroyWindow(chat_.GetSafeHwnd());
  if (outer_.GetSafeHwnd() != nullptr) DestroyWindow(outer_.GetSafeHwnd());
  CDialogElement::DestroyElem();
}

// All sessions write the same key that CreateElem reads, so the next session opens with the width
// saved last. It needs the live windows, so call it before DestroyElem.
HRESULT CMsgSplitterElem::SaveLayout() {
  chat_.SaveLayout();
  centre::WriteCentreSetting(environment_, centre::kUsersSplitterKey, outer_.GetColumnWidth());
  return S_OK;
}

// Commands and notifications climb from the outer splitter through this window to the session's
// WindowProc, which refreshes "Send". Without both relays, typing and ticking would not reach it.
LRESULT CMsgSplitterElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND || msg == WM_NOTIFY) {
    HWND parent = GetParent(hwnd);
    return parent != nullptr ? SendMessage(parent, msg, wparam, lparam) : 0;
  }
  return CDialogElement::WindowProc(hwnd, msg, wparam, lparam);
}

LRESULT CMsgSplitterElem::Outer::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND || msg == WM_NOTIFY) {
    HWND parent = GetParent(hwnd);
    return parent != nullptr ? SendMessage(parent, msg, wparam, lparam) : 0;
  }
  return CKVSplitterWnd::WindowProc(hwnd, msg, wparam, lparam);
}

// --- The session element -------------------------------------------------------

CMessageSessionDlgElem::CMessageSessionDlgElem(CITabContainer* owner, IUnknown* environment, const YString& caption,
                                               IPropertyObject* first, IPropertyObject* second, bool)
    : CContainerDialogElem(caption, -1, 0, kSessionContainerStyle, GetModuleInstance()),
      caption_(caption),
      owner_(owner),
      environment_(environment),
      first_(first),
      second_(second),
      splitter_(new CMsgSplitterElem(environment, first, second, -1)),
      send_(new CButtonDialogElem(LoadModuleString(centre::strings::kSend), centre::kSendId, 0, GetModuleInstance())),
      close_(new CButtonDialogElem(LoadModuleString(centre::strings::kClose), centre::kCloseId, 0,
                                   GetModuleInstance())) {
  // The table only maps Ctrl+Enter to the id of "Send"; PreTranslateMessage puts it to use, and
  // the destructor frees it.
  const ACCEL send{FVIRTKEY | FCONTROL, static_cast<uint16_t>(VK_RETURN), static_cast<uint16_t>(centre::kSendId)};
  accelerators_ = CreateAcceleratorTable(&send, 1);
  SetRowsCount(2);
  SetRowPerCent(0, 1.0);
  SetRowPerCent(1, 0.0);
  AddItem(splitter_, 0, 1.0, false);
  AddItem(send_, 1, 0.5, false);
  AddItem(close_, 1, 0.5, false);
}

CMessageSessionDlgElem::~CMessageSessionDlgElem() {
  if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
  DestroyElem();
}

HRESULT CMessageSessionDlgElem::GetCaption(YString* caption) const {
  if (caption == nullptr) return E_POINTER;
  *caption = caption_;
  return S_OK;
}

// The button can only be judged once the input and the receivers list exist, so its first state is
// set after the base has built them.
bool CMessageSessionDlgElem::CreateElem(HWND parent) {
  if (!CContainerDialogElem::CreateElem(parent)) return false;
  UpdateSendButton();
  return true;
}

// Showing the page is what turns its pending messages into read ones; hiding it makes later
// arrivals wait. The window may not exist yet, hence the check before ShowWindow.
void CMessageSessionDlgElem::Show(bool show) {
  splitter_->MarkShownRead(show);
  UpdateSendButton();
  CContainerDialogElem::Show(show);
  if (GetSafeHwnd() != nullptr) ShowWindow(GetSafeHwnd(), show ? SW_SHOW : SW_HIDE);
}

// With a second party, text alone enables "Send". Without one, at least one receiver must be
// ticked as well: "hello" with no ticks leaves it disabled. A failed query counts as nothing to
// send.
void CMessageSessionDlgElem::UpdateSendButton() {
  bool enable = true;
  if (!second_) {
    TComPropertyObjectSet receivers = TComPropertyObjectSet::NewObj(1, false);
    enable = SUCCEEDED(splitter_->GetReceivers(receivers.get())) && receivers.count() > 0;
  }
  YString text;
  enable = enable && SUCCEEDED(splitter_->GetInputText(&text)) && !text.empty();
  send_->EnableElem(enable);
}

bool CMessageSessionDlgElem::OnCommand(int32_t id, int32_t code) {
  if (id == centre::kSendId) {
    // Ctrl+Enter follows the button: nothing to send, nothing happens.
    UpdateSendButton();
    if (!send_->IsElemEnabled()) return true;
    const HRESULT hr = SendMessages();
    if (FAILED(hr)) TErrorReporter::ErrorMessageBox(hr, GetSafeHwnd(), "", "", "");
    return true;
  }
  if (id == centre::kCloseId) {
    // "Close" asks for the whole dialog to close, not just this tab.
    if (owner_ != nullptr) owner_->CloseContainer();
    return true;
  }
  return CContainerDialogElem::OnCommand(id, code);
}

// The base gets the message first. A matching Ctrl+Enter then comes back as WM_COMMAND with code
// 1, which is not EN_CHANGE, so WindowProc hands it to OnCommand.
BOOL CMessageSessionDlgElem::PreTranslateMessage(MSG* msg) {
  if (CContainerDialogElem::PreTranslateMessage(msg) != 0) return 1;
  return GetSafeHwnd() != nullptr && accelerators_ != nullptr &&
         TranslateAccelerator(GetSafeHwnd(), accelerators_, msg) != 0;
}

// Stores one message per ticked receiver. The first failure ends the loop: copies already added
// stay, and the text remains in the input. Empty text returns success without sending.
HRESULT CMessageSessionDlgElem::SendMessages() {
  YString text;
  HRESULT hr = splitter_->GetInputText(&text);
  if (FAILED(hr) || text.empty()) return hr;
  const YString sender = second_ ? GetPropertyString(second_.Get(), kMsgUserName) : centre::LocalChatName(environment_);
  TComPropertyObjectSet receivers = TComPropertyObjectSet::NewObj(1, false);
  hr = splitter_->GetReceivers(receivers.get());
  if (FAILED(hr)) return hr;
  // One time for every copy of the message.
  const TGPSTime now = MessageTimeNow();
  for (uint32_t i = 0; i < receivers.count(); ++i) {
    ComPtr<IPropertyObject> receiver;
    hr = receivers.get()->get_at(i, &receiver);
    if (FAILED(hr)) return hr;
    MessageFields fields;
    fields.to = GetPropertyString(receiver.Get(), kMsgUserName);
    fields.from = sender;
    fields.text = text;
    fields.direction = kMessageOutgoing;
    fields.time = now;
    // The station's own message has nobody here left to read it, so it starts as read.
    fields.readed = true;
    hr = AddMessage(fields);
    if (FAILED(hr)) return hr;
  }
  if (!first_ && !second_) {
    // A forwarding tab closes once its message went.
    const int32_t index = owner_ != nullptr ? owner_->FindTabIndex(caption_) : -1;
    HWND tabs = GetSafeHwnd() != nullptr ? GetParent(GetSafeHwnd()) : nullptr;
    // Posted, not called directly: RemoveTab deletes an owned page, and this method is still
    // running on it. The tab window is this page's parent and handles the message after the call
    // has returned. An index of -1 posts nothing.
    if (index >= 0 && tabs != nullptr) PostMessage(tabs, centre::kCloseTabMessage, static_cast<WPARAM>(index), 0);
    return S_OK;
  }
  splitter_->SetInputText(YString());
  UpdateSendButton();
  return S_OK;
}

LRESULT CMessageSessionDlgElem::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND) {
    // The 16-bit cast restores the sign of negative ids: 0xFFFF becomes -1.
    const int32_t id = static_cast<int16_t>(wparam & 0xFFFF);
    const int32_t code = static_cast<int16_t>(wparam >> 16);
    if (code == EN_CHANGE) {
      UpdateSendButton();
      return 0;
    }
    OnCommand(id, code);
    return 0;
  }
  if (msg == WM_NOTIFY) {
    // Ticking a receiver arrives as LVN_ITEMCHANGED. The list can send it while the page is still
    // being built, before the button has a window, so that is checked first.
    if (reinterpret_cast<const NMHDR*>(lparam)->code == LVN_ITEMCHANGED && send_->GetSafeHwnd() != nullptr)
      UpdateSendButton();
    return 0;
  }
  return CContainerDialogElem::WindowProc(hwnd, msg, wparam, lparam);
}
