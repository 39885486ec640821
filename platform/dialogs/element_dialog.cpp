#include "platform/dialogs/element_dialog.h"

#include <cctype>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <map>
#include <vector>

#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/winmisc.h"

namespace {

// The dialogs with a window, in the order they were made (user-interface
// thread only, as the windows).
std::vector<CElementDialog*>& Open() {
  static std::vector<CElementDialog*> open;
  return open;
}

void Forget(CElementDialog* dialog) {
  std::vector<CElementDialog*>& open = Open();
  open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
}

constexpr WPARAM CommandParam(int32_t id, int32_t code) {
  return (static_cast<WPARAM>(static_cast<uint16_t>(code)) << 16) | static_cast<uint16_t>(id);
}

// How an answer "name=value" reaches its element.
enum class FieldVerb { kType, kSelect, kDoubleClick };

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// "[verb ]name=value": the name is not empty.
bool SplitField(std::string_view answer, FieldVerb* verb, std::string_view* name, std::string_view* value) {
  size_t eq = answer.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  *name = answer.substr(0, eq);
  *value = answer.substr(eq + 1);
  *verb = FieldVerb::kType;
  static constexpr std::pair<std::string_view, FieldVerb> kVerbs[] = {{"select ", FieldVerb::kSelect},
                                                                      {"double-click ", FieldVerb::kDoubleClick}};
  for (const auto& [word, kind] : kVerbs) {
    if (name->size() > word.size() && StartsWithNoCase(*name, word)) {
      *verb = kind;
      name->remove_prefix(word.size());
      break;
    }
  }
  return true;
}

// "#1000": a control id.
std::optional<int32_t> ControlIdOf(std::string_view name) {
  if (name.size() < 2 || name.front() != '#') return std::nullopt;
  int32_t id = 0;
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), id);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return id;
}

// "[8003]": a control id, as the criteria answers name unlabeled fields.
std::optional<int32_t> BracketedIdOf(std::string_view name) {
  if (name.size() < 3 || name.front() != '[' || name.back() != ']') return std::nullopt;
  int32_t id = 0;
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size() - 1, id);
  if (ec != std::errc() || end != name.data() + name.size() - 1) return std::nullopt;
  return id;
}

template <class Fn>
void ForEachElementWithDepth(CDialogElement* elem, int depth, Fn&& fn) {
  fn(*elem, depth);
  auto* container = dynamic_cast<CContainerDialogElem*>(elem);
  if (container == nullptr) return;
  for (int32_t row = 0; row < container->GetRowsCount(); ++row)
    for (int32_t pos = 0; pos < container->GetItemCount(row); ++pos)
      ForEachElementWithDepth(container->GetItem(row, pos), depth + 1, fn);
}

template <class Fn>
void ForEachElementIn(CDialogElement* elem, Fn&& fn) {
  fn(*elem);
  auto* container = dynamic_cast<CContainerDialogElem*>(elem);
  if (container == nullptr) return;
  for (int32_t row = 0; row < container->GetRowsCount(); ++row)
    for (int32_t pos = 0; pos < container->GetItemCount(row); ++pos)
      ForEachElementIn(container->GetItem(row, pos), fn);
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

CElementDialog::~CElementDialog() {
  DestroyWindow();
  Forget(this);
}

std::vector<CElementDialog*> CElementDialog::LiveDialogs() {
  std::vector<CElementDialog*> up;
  for (CElementDialog* dialog : Open())
    if (dialog->hwnd_ != nullptr && IsWindow(dialog->hwnd_)) up.push_back(dialog);
  return up;
}

CElementDialog* CElementDialog::FromWindow(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  for (CElementDialog* dialog : LiveDialogs())
    if (dialog->hwnd_ == hwnd) return dialog;
  return nullptr;
}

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
    Forget(this);
    Open().push_back(this);
  }
  if (!root_->CreateElem(hwnd_)) return false;
  return OnInitDialog();
}

namespace {
std::atomic<CElementDialog::ModalPresenter> g_modal_presenter{nullptr};
}  // namespace

void CElementDialog::SetModalPresenter(ModalPresenter presenter) { g_modal_presenter = presenter; }

int32_t CElementDialog::DoModal() {
  if (ModalPresenter presenter = g_modal_presenter.load()) {
    if (std::optional<int32_t> shown = presenter(*this)) return *shown;
  }
  if (!Create()) {
    DestroyWindow();
    return -1;
  }
  answered_by_script_ = true;
  answered_.clear();
  // Each round uses up one answer, so the run ends however the dialog
  // reacts.
  while (!ended_) {
    // What came into the queue since the last answer is handled first, as
    // a modal loop does between a user's actions: posted keys meet the
    // windows' PreTranslateMessage there.
    kvui::Pump();
    if (ended_) break;
    OnKickIdle();
    if (ended_) break;
    UpdateDialogControls();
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
  // The dialog hears of its end before its controls go, as a dialog does:
  // it may still read them (a list still holds its rows then).
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  root_->DestroyElem();
  hwnd_ = nullptr;
  Forget(this);
}

CDialogElement* CElementDialog::FindAnswerTarget(std::string_view name, std::string_view value, bool pick) {
  if (std::optional<int32_t> id = ControlIdOf(name)) return root_->FindElementById(*id);
  if (std::optional<int32_t> id = BracketedIdOf(name)) {
    // Deepest first; among equals, the first made.
    std::vector<std::pair<int, CDialogElement*>> holders;
    ForEachElementWithDepth(root_.get(), 0, [&](CDialogElement& elem, int depth) {
      if (elem.GetCtrlId() == *id) holders.emplace_back(depth, &elem);
    });
    std::stable_sort(holders.begin(), holders.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [depth, elem] : holders)
      if (pick ? elem->AcceptsPick(value) : elem->AcceptsInput(value)) return elem;
    return holders.empty() ? nullptr : holders.front().second;
  }
  return root_->FindElement(name);
}

CDialogElement* CElementDialog::PressTarget(std::string_view answer) {
  CDialogElement* elem = nullptr;
  if (std::optional<int32_t> id = kvui::ButtonFromAnswer(answer)) {
    elem = root_->FindElementById(*id);
  } else {
    elem = FindAnswerTarget(answer);
  }
  return elem != nullptr && elem->CanPress() && elem->IsReachable() ? elem : nullptr;
}

void CElementDialog::UpdateDialogControls() {
  std::vector<CDialogElement*> controls;
  ForEachElementIn(root_.get(), [&](CDialogElement& elem) {
    if (elem.GetCtrlId() > 0) controls.push_back(&elem);
  });
  // An element and the control it stands for may share the id: the rule is
  // asked once and applies to both.
  std::map<int32_t, std::optional<bool>> rules;
  for (CDialogElement* elem : controls) {
    auto [it, fresh] = rules.try_emplace(elem->GetCtrlId());
    if (fresh) it->second = IsControlEnabled(elem->GetCtrlId());
    if (it->second) elem->EnableElem(*it->second);
  }
}

std::optional<bool> CElementDialog::IsControlEnabled(int32_t) { return std::nullopt; }

// Runs while the prompt script is locked: it must change nothing and ask
// nothing.
bool CElementDialog::AnswerFits(std::string_view answer) {
  FieldVerb verb;
  std::string_view name, value;
  if (SplitField(answer, &verb, &name, &value)) {
    CDialogElement* elem = FindAnswerTarget(name, value, verb != FieldVerb::kType);
    if (elem == nullptr || !elem->IsReachable()) return false;
    return verb == FieldVerb::kType ? elem->AcceptsInput(value) : elem->AcceptsPick(value);
  }
  if (PressTarget(answer) != nullptr) return true;
  // OK and Cancel work without buttons of their own, but not past a
  // disabled or hidden one.
  std::optional<int32_t> id = kvui::ButtonFromAnswer(answer);
  return id && (*id == IDOK || *id == IDCANCEL) && root_->FindElementById(*id) == nullptr;
}

void CElementDialog::ApplyAnswer(std::string_view answer) {
  FieldVerb verb;
  std::string_view name, value;
  if (SplitField(answer, &verb, &name, &value)) {
    CDialogElement* elem = FindAnswerTarget(name, value, verb != FieldVerb::kType);
    answered_.push_back(elem);
    if (verb == FieldVerb::kType) {
      elem->PutInput(value);
    } else {
      elem->Pick(value, verb == FieldVerb::kDoubleClick);
    }
  } else if (CDialogElement* elem = PressTarget(answer)) {
    answered_.push_back(elem);
    PressElement(elem);
  } else {
    SendMessage(hwnd_, WM_COMMAND, CommandParam(*kvui::ButtonFromAnswer(answer), BN_CLICKED), 0);
  }
}

bool CElementDialog::WasAnswered(const CDialogElement* elem) const {
  for (const CDialogElement* answered : answered_)
    for (const CDialogElement* holder = answered; holder != nullptr; holder = holder->GetParentElem())
      if (holder == elem) return true;
  return false;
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
