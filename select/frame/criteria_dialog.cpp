/*
 * Carries the common part of a criteria dialog: its closing rows, its stored size and choices, and
 * the run behind OK. RunOK takes the field values, wraps the filter from BuildFilter in a counter,
 * applies it to the selection, and then stores the settings and window rectangle before the dialog
 * closes. Settings are stored under keys built from the prefix given at construction, so dialogs
 * with different prefixes do not share them.
 */
#include "select/frame/criteria_dialog.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/options/option_readers.h"
#include "framework/strings/module_string.h"
#include "platform/framework/com_object.h"
#include "platform/framework/options_store.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/ui_types.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/winmisc.h"
#include "select/frame/select_settings.h"
#include "select/frame/selection_access.h"

namespace {

constexpr const char* kClearSelectionKey = "Clear Current Selection";
constexpr const char* kDialogSizeKey = "Default Dialog Size";

// The top-left corner that centres a `width` by `height` rectangle on
// `parent`. The stored rectangle is outside input: 64 bits keep absurd
// sizes from overflowing, and the result is clamped to what a rectangle
// holds.
int32_t CentredStart(int32_t parent_start, int32_t parent_size, int32_t size) {
  // A 400 wide window on a parent that starts at 0 and is 1920 wide starts at 0 + 960 - 200 = 760.
  const int64_t start = static_cast<int64_t>(parent_start) + static_cast<int64_t>(parent_size) / 2 -
                        static_cast<int64_t>(size) / 2;
  return static_cast<int32_t>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
}

// A kind's filter that counts the objects it accepts: criteria that match
// nothing are said so to a script, which sees no table.
class TCountingFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TCountingFilter() = default;
  virtual ~TCountingFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv);
  }
  // Must be called before the first Test, which uses the filter without checking it.
  void SetFilter(IObjectFilter* filter) { filter_ = filter; }
  HRESULT Test(IPropertyObject* object) override {
    const HRESULT answer = filter_->Test(object);
    // The answer passes through unchanged. The count is never reset, so each run needs a new
    // counter.
    if (answer == kFilterAccepts) ++accepted_;
    return answer;
  }
  size_t Accepted() const { return accepted_; }

 private:
  ComPtr<IObjectFilter> filter_;
  size_t accepted_ = 0;
};

}  // namespace

TCriteriaDialog::TCriteriaDialog(HWND parent, uint32_t title_id, IUnknown* environment, std::string_view key_prefix)
    : CElementDialog(parent, LoadModuleString(title_id), GetModuleInstance(), true, kCriteriaDialogHelpId),
      environment_(environment),
      prefix_(key_prefix) {
  // The dialog holds its own reference to the environment until the destructor releases it; null
  // is allowed.
  if (environment_ != nullptr) environment_->AddRef();
}

TCriteriaDialog::~TCriteriaDialog() {
  if (environment_ != nullptr) environment_->Release();
}

YString TCriteriaDialog::Key(std::string_view name) const { return kvselect::SettingKey(prefix_, name); }

void TCriteriaDialog::AddClosingRows(int32_t row) {
  const bool clear = ReadBoolSetting(environment_, Key(kClearSelectionKey), false, CLSID_Options);
  clear_selection_ =
      new CCheckDialogElem(LoadModuleString(select_strings::kClearCurrentSelection), kClearSelectionId, clear, 0,
                           GetModule());
  AddItem(clear_selection_, row, 1.0, false);
  // The three buttons share the row below the check box, and their widths of 0.33, 0.33 and 0.34
  // add up to the full row.
  AddItem(new CButtonDialogElem(LoadModuleString(select_strings::kOk), IDOK, 0, GetModule()), row + 1, 0.33, false);
  AddItem(new CButtonDialogElem(LoadModuleString(select_strings::kCancel), IDCANCEL, 0, GetModule()), row + 1, 0.33,
          false);
  AddItem(new CButtonDialogElem(LoadModuleString(select_strings::kSetDefault), kSetDefaultId, 0, GetModule()),
          row + 1, 0.34, false);
}

bool TCriteriaDialog::ClearSelectionChecked() const {
  // Until AddClosingRows has made the check box this is false, which RunOK takes as adding to the
  // selection.
  return clear_selection_ != nullptr && clear_selection_->IsChecked();
}

void TCriteriaDialog::SetClearSelection(bool checked) {
  if (clear_selection_ != nullptr) clear_selection_->SetCheck(checked);
}

void TCriteriaDialog::WriteClearSelection() {
  kvselect::WriteBoolSetting(environment_, Key(kClearSelectionKey), ClearSelectionChecked());
}

std::string TCriteriaDialog::AsAnswer(const CDialogElement* elem, const YString& value) {
  const YString& label = elem->GetName();
  // A field without a label is named by its control id, for example "#120=true".
  return (label.empty() ? "#" + std::to_string(elem->GetCtrlId()) : label) + "=" + value;
}

void TCriteriaDialog::AddKeptClearSelection(std::vector<std::string>* kept) const {
  // Only a checked box that the script did not answer is listed; one kept unchecked goes
  // unmentioned.
  if (ClearSelectionChecked() && !WasAnswered(clear_selection_)) kept->push_back(AsAnswer(clear_selection_, "true"));
}

bool TCriteriaDialog::OnInitDialog() {
  // If the base class fails, neither the stored rectangle nor the stored choices are applied.
  if (!CElementDialog::OnInitDialog()) return false;
  RestoreWindowRect();
  RestoreChoices();
  return true;
}

void TCriteriaDialog::RestoreWindowRect() {
  CRect rect = ReadRectProperty(environment_, Key(kDialogSizeKey), 0, 0, 400, 200, CLSID_Options);
  // An empty stored rectangle leaves the window as the base class made it.
  if (rect.IsRectEmpty()) return;
  // A corner at (0, 0) counts as not placed yet. The default of 0, 0, 400, 200 has it, so a first
  // run is centred, and so is a window saved exactly there.
  if ((rect.left == 0 && rect.top == 0) || !KVIsWindowRectVisible(rect)) {
    CRect parent;
    // Without a parent the centring uses an empty rectangle at the origin: 400 by 200 then starts
    // at (-200, -100), and KVFitRectToScreen below gets that to adjust.
    if (GetParentWindow() == nullptr || !GetWindowRect(GetParentWindow(), &parent)) parent = CRect();
    // Subtracted in 64 bits because the edges of a stored rectangle can lie further apart than 32
    // bits can hold.
    const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
    const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
    const int32_t w = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    const int32_t h = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));
    rect.left = CentredStart(parent.left, parent.Width(), w);
    rect.top = CentredStart(parent.top, parent.Height(), h);
    // A start near the upper limit plus the size could pass INT32_MAX, so the sum is also made in
    // 64 bits and clamped.
    rect.right = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(rect.left) + w, INT32_MIN, INT32_MAX));
    rect.bottom = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(rect.top) + h, INT32_MIN, INT32_MAX));
  }
  KVFitRectToScreen(rect);
  SetWindowPos(GetSafeHwnd(), nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
               SWP_NOZORDER | SWP_HIDEWINDOW);
}

void TCriteriaDialog::OnOK() {
  // The holder's scope spans the whole run, so the wait cursor lasts until RunOK returns.
  if (ShowsWaitCursor()) {
    CWaitCursorHolder wait;
    RunOK();
  } else {
    RunOK();
  }
}

void TCriteriaDialog::RunOK() {
  // The fields as the user left them, before anything reads them.
  if (!GetRoot().TransferElemData(true)) return;
  // A user sees the values the fields keep from an earlier run; a script
  // that leaves a field out is told which it kept.
  if (AnsweredByScript()) {
    // Collected before the filter is built, so the script gets this note ahead of any about the
    // result.
    std::string kept;
    for (const std::string& field : KeptFields()) kept += (kept.empty() ? "" : "; ") + field;
    if (!kept.empty())
      kvui::NotePrompt(GetCaption() + ": the answers leave out fields that keep their values of an earlier run: " +
                       kept);
  }
  ComPtr<IObjectFilter> filter = BuildFilter();
  TComObject<TCountingFilter>* counting = nullptr;
  // Without a filter, or if the counter cannot be made, `counting` stays null: the selection runs
  // uncounted and the "nothing matches" note is left out.
  if (filter && SUCCEEDED(TComObject<TCountingFilter>::Create(&counting))) {
    counting->SetFilter(filter.Get());
    // The counter received the original filter on the line above, so `filter` can now be replaced.
    // It then owns the counter, which keeps the raw `counting` pointer valid for the check after
    // the selection.
    filter = ComPtr<IObjectFilter>::Adopt(counting);
  }
  const HRESULT selected =
      kvselect::SelectByFilterIn(environment_, filter.Get(), ClearSelectionChecked() ? kSelectReplace : kSelectAdd);
  // A user sees an empty table; a script is told, with the criteria as
  // answers give them, so that a name read in the wrong code page shows.
  if (AnsweredByScript() && counting != nullptr && selected == S_OK && counting->Accepted() == 0) {
    std::string criteria;
    for (const std::string& field : CriteriaFields()) criteria += (criteria.empty() ? "" : "; ") + field;
    kvui::NotePrompt(GetCaption() + ": nothing matches the criteria" + (criteria.empty() ? "" : " (" + criteria + ")") +
                     (ClearSelectionChecked() ? ": nothing is selected" : ": the selection is as it was"));
  }
  // Reached whatever SelectByFilterIn returned, so the choices are stored and the dialog goes on
  // to close even after a failed selection.
  WriteSettings();
  CRect rect;
  // The rectangle has to be read while the window still exists, before the base class OnOK ends
  // the dialog.
  GetWindowRect(GetSafeHwnd(), &rect);
  kvselect::WriteRectSetting(environment_, Key(kDialogSizeKey), rect);
  CElementDialog::OnOK();
}

LRESULT TCriteriaDialog::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMANDHELP) return OnCommandHelp(wparam, lparam);
  if (msg == WM_HELPHITTEST) return HitTestControl(hwnd, wparam, lparam);
  return CElementDialog::WindowProc(hwnd, msg, wparam, lparam);
}

bool TCriteriaDialog::OnCommand(int32_t id, int32_t code) {
  // Only a click on the set-default button is handled here; other commands, OK and Cancel among
  // them, go to the base class.
  if (id == kSetDefaultId && code == BN_CLICKED) {
    OnSetDefault();
    return true;
  }
  return CElementDialog::OnCommand(id, code);
}
