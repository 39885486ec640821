/*
 * Gives dialog elements their common behaviour: a child window, state that outlives it, and a pair
 * of values. Name, placement and visibility are kept in the element and handed to the window when
 * it is created or while it exists. Typed input changes only the control's value; TransferElemData
 * moves it to the element's value or back.
 */
#include "platform/dialogs/dialog_element.h"

#include "platform/dialogs/container_element.h"
#include "platform/ui/messages.h"

CDialogElement::CDialogElement(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
    : name_(std::move(name)), id_(id), flags_(flags), instance_(instance) {}

// Named with its class because a virtual call in a destructor no longer reaches derived versions.
CDialogElement::~CDialogElement() { CDialogElement::DestroyElem(); }

bool CDialogElement::CreateElem(HWND parent) {
  // A live window is kept; a handle whose window has gone falls through and gets a new one.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return true;
  DWORD style = WS_CHILD | (shown_ ? WS_VISIBLE : 0);
  hwnd_ = CreateWindow("DialogElement", name_.c_str(), style, rect_, parent, id_, this);
  return hwnd_ != nullptr;
}

void CDialogElement::DestroyElem() {
  // The window may already have gone with its parent's, so the handle is tested first.
  if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

void CDialogElement::Show(bool show) {
  shown_ = show;
  if (hwnd_ != nullptr) ShowWindow(hwnd_, show ? SW_SHOW : SW_HIDE);
}

// Only the state is stored, for IsReachable to read; the window is not told.
void CDialogElement::EnableElem(bool enable) { enabled_ = enable; }

bool CDialogElement::IsReachable() const {
  // One disabled or hidden container makes everything inside it unreachable, whatever the inner
  // elements' own states.
  for (const CDialogElement* e = this; e != nullptr; e = e->parent_) {
    if (!e->enabled_ || !e->shown_) return false;
  }
  return true;
}

void CDialogElement::SetWindowRect(const CRect& rect) {
  rect_ = rect;
  if (hwnd_ != nullptr) {
    SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER);
  }
}

bool CDialogElement::TransferElemData(bool save) {
  if (save) {
    value_ = control_;
  } else {
    control_ = value_;
  }
  return true;
}

bool CDialogElement::GetBinValue(yq_com::bin_value& value) const { return value_.CopyTo(value); }

bool CDialogElement::SetBinValue(const yq_com::bin_value& value) {
  // Read into a temporary first, so a refused value leaves both stored values as they were.
  kvdlg::ElementValue taken;
  if (!taken.Assign(value)) return false;
  value_ = taken;
  control_ = std::move(taken);
  return true;
}

void CDialogElement::SetName(const YString& name) {
  name_ = name;
  if (hwnd_ != nullptr) SetWindowText(hwnd_, name_.c_str());
}

void CDialogElement::SetElemFlag(uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }

bool CDialogElement::IsClassOf(std::string_view class_name) const { return class_name == "CDialogElement"; }

CDialogElement* CDialogElement::FindElement(std::string_view name) { return name_ == name ? this : nullptr; }

CDialogElement* CDialogElement::FindElementById(int32_t id) { return id_ == id ? this : nullptr; }

bool CDialogElement::AcceptsInput(std::string_view text) const { return control_.ParsedLike(text).has_value(); }

bool CDialogElement::PutInput(std::string_view text) {
  std::optional<kvdlg::ElementValue> parsed = control_.ParsedLike(text);
  if (!parsed) return false;
  control_ = std::move(*parsed);
  return true;
}

bool CDialogElement::OnCommand(int32_t, int32_t) { return false; }

bool CDialogElement::NotifyDialog(int32_t code) {
  const CDialogElement* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  // The outermost element's window is a child of the dialog's.
  HWND dialog = top->hwnd_ != nullptr && IsWindow(top->hwnd_) ? GetParent(top->hwnd_) : nullptr;
  // Nothing is sent until the outermost element has a live window with a parent.
  if (dialog == nullptr) return false;
  // Code in the high 16 bits, control id in the low: code 1 with id 100 gives 0x00010064. Higher
  // bits of either are cut off.
  const WPARAM wparam = (static_cast<WPARAM>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(id_);
  SendMessage(dialog, WM_COMMAND, wparam, reinterpret_cast<LPARAM>(hwnd_));
  // True means the message was sent, not that the dialog handled it.
  return true;
}

LRESULT CDialogElement::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(hwnd, msg, wparam, lparam);
}
