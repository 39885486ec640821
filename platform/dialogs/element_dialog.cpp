#include "platform/dialogs/element_dialog.h"

#include "platform/ui/messages.h"
#include "platform/ui/winmisc.h"

namespace {

constexpr WPARAM CommandParam(int32_t id, int32_t code) {
  return (static_cast<WPARAM>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(id);
}

// "name=value": the name is not empty.
bool SplitField(std::string_view answer, std::string_view* name, std::string_view* value) {
  size_t eq = answer.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  *name = answer.substr(0, eq);
  *value = answer.substr(eq + 1);
  return true;
}

}  // namespace

CElementDialog::CElementDialog(HWND parent, YString caption, HINSTANCE instance, bool flag, uint32_t flags,
                               int32_t id)
    : parent_(parent),
      caption_(std::move(caption)),
      instance_(instance),
      flag_(flag),
      flags_(flags),
      id_(id),
      root_(std::make_unique<CContainerDialogElem>("", 0, 0, 0, instance)) {}

CElementDialog::~CElementDialog() { DestroyWindow(); }

bool CElementDialog::AddItem(CDialogElement* elem, int32_t row, double weight, bool flag) {
  return root_->AddItem(elem, row, weight, flag);
}

bool CElementDialog::Create() {
  ended_ = false;
  result_ = 0;
  if (hwnd_ == nullptr || !IsWindow(hwnd_)) {
    hwnd_ = CreateWindow("ElementDialog", caption_.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, CRect(), parent_,
                         id_, this);
    if (hwnd_ == nullptr) return false;
  }
  if (!root_->CreateElem(hwnd_)) return false;
  return OnInitDialog();
}

int32_t CElementDialog::DoModal() {
  if (!Create()) {
    DestroyWindow();
    return -1;
  }
  // Each round uses up one answer, so the run ends however the dialog
  // reacts.
  while (!ended_) {
    OnKickIdle();
    if (ended_) break;
    std::optional<std::string> answer = kvui::AnswerPrompt(
        "Dialog", caption_, id_, "", [this](std::string_view text) { return AnswerFits(text); });
    if (!answer) {
      OnCancel();
      if (!ended_) EndDialog(IDCANCEL);
      break;
    }
    ApplyAnswer(*answer);
  }
  DestroyWindow();
  return result_;
}

void CElementDialog::EndDialog(int32_t result) {
  ended_ = true;
  result_ = result;
}

void CElementDialog::DestroyWindow() {
  root_->DestroyElem();
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

CDialogElement* CElementDialog::PressTarget(std::string_view answer) {
  CDialogElement* elem = nullptr;
  if (std::optional<int32_t> id = kvui::ButtonFromAnswer(answer)) {
    elem = root_->FindElementById(*id);
  } else {
    elem = root_->FindElement(answer);
  }
  return elem != nullptr && elem->CanPress() && elem->IsReachable() ? elem : nullptr;
}

// Runs while the prompt script is locked: it must change nothing and ask
// nothing.
bool CElementDialog::AnswerFits(std::string_view answer) {
  std::string_view name, value;
  if (SplitField(answer, &name, &value)) {
    CDialogElement* elem = root_->FindElement(name);
    return elem != nullptr && elem->IsReachable() && elem->AcceptsInput(value);
  }
  if (PressTarget(answer) != nullptr) return true;
  // OK and Cancel work without buttons of their own, but not past a
  // disabled or hidden one.
  std::optional<int32_t> id = kvui::ButtonFromAnswer(answer);
  return id && (*id == IDOK || *id == IDCANCEL) && root_->FindElementById(*id) == nullptr;
}

void CElementDialog::ApplyAnswer(std::string_view answer) {
  std::string_view name, value;
  if (SplitField(answer, &name, &value)) {
    root_->FindElement(name)->PutInput(value);
  } else if (CDialogElement* elem = PressTarget(answer)) {
    PressElement(elem);
  } else {
    SendMessage(hwnd_, WM_COMMAND, CommandParam(*kvui::ButtonFromAnswer(answer), BN_CLICKED), 0);
  }
}

bool CElementDialog::PressElement(CDialogElement* elem) {
  if (elem == nullptr || !elem->CanPress() || !elem->IsReachable()) return false;
  elem->Press();
  SendMessage(hwnd_, WM_COMMAND, CommandParam(elem->GetCtrlId(), BN_CLICKED),
              reinterpret_cast<LPARAM>(elem->GetSafeHwnd()));
  return true;
}

bool CElementDialog::OnInitDialog() { return root_->TransferElemData(false); }

void CElementDialog::OnKickIdle() { kvui::RunIdlePump(); }

void CElementDialog::OnOK() {
  if (!root_->TransferElemData(true)) return;
  if (!root_->SaveData()) return;
  EndDialog(IDOK);
}

void CElementDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CElementDialog::OnCommand(int32_t id, int32_t code) {
  if (code != BN_CLICKED) return false;
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

LRESULT CElementDialog::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_COMMAND) return DefWindowProc(hwnd, msg, wparam, lparam);
  const int32_t id = static_cast<int16_t>(wparam & 0xFFFF);
  const int32_t code = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
  CDialogElement* control = root_->FindElementById(id);
  for (CDialogElement* holder = control != nullptr ? control->GetParentElem() : nullptr; holder != nullptr;
       holder = holder->GetParentElem()) {
    if (holder->OnCommand(id, code)) return 0;
  }
  OnCommand(id, code);
  return 0;
}
