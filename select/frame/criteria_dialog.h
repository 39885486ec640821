// The frame every criteria dialog shares. Its fields start from the
// settings stored under the kind's key prefix; OK builds the kind's object
// filter from the fields, has the view's selection source apply it
// (replacing the selection when "Clear current selection" is checked,
// adding to it otherwise), writes the settings in the kind's order and
// last the dialog's rectangle, then closes. Cancel stores nothing, and
// "Set default" only puts the fields back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/host/host_calls.h"
#include "select/frame/select_ids.h"

// What a criteria command's execute does: E_POINTER without a result slot;
// otherwise the kind's dialog, modal over the host's main window, and S_OK
// whatever it ends with (no result is handed back).
template <class Dialog, class... Selection>
HRESULT RunCriteriaDialog(IUnknown* environment, IUnknown** result, Selection*... selection);

class TCriteriaDialog : public CElementDialog {
 public:
  TCriteriaDialog(HWND parent, uint32_t title_id, IUnknown* environment, std::string_view key_prefix);
  ~TCriteriaDialog() override;

  IUnknown* Environment() const { return environment_; }
  // "prefix\name".
  YString Key(std::string_view name) const;

 protected:
  // The check box "Clear current selection" (its stored state) in `row`,
  // the buttons OK, Cancel and Set default in the row after it.
  void AddClosingRows(int32_t row);
  bool ClearSelectionChecked() const;
  void SetClearSelection(bool checked);

  // The element dialog's, then the stored rectangle, then RestoreChoices.
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int32_t id, int32_t code) override;
  // F1 and help on a point: the popup of the control's help id from the
  // module's help file.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  // What a kind adds: restoring list and combo choices once the controls
  // exist, the filter of the current fields (null: no selection change),
  // its settings in its own order ("Clear Current Selection" among them),
  // the fields' defaults, and whether OK shows the wait cursor.
  virtual void RestoreChoices() {}
  virtual ComPtr<IObjectFilter> BuildFilter() = 0;
  virtual void WriteSettings() = 0;
  virtual void OnSetDefault() = 0;
  virtual bool ShowsWaitCursor() const { return true; }
  // Writes "Clear Current Selection" from the check box.
  void WriteClearSelection();

  // The fields that keep a value of an earlier run, not their default,
  // which no answer of the script gave: each as an answer names it
  // ("Code=BM,CP"), in the dialog's order. A kind whose fields are kept
  // names them; none by default.
  virtual std::vector<std::string> KeptFields() { return {}; }
  // Every field that holds another value than its default, answered or
  // kept, as an answer names it, in the dialog's order ("Name=Kõszeg_6"):
  // the criteria named when they match nothing. None by default.
  virtual std::vector<std::string> CriteriaFields() { return {}; }
  // `value` of `elem` as an answer gives it: "label=value", or "#id=value"
  // for a field without a label.
  static std::string AsAnswer(const CDialogElement* elem, const YString& value);
  // "Clear current selection=true" when the check box is kept checked.
  void AddKeptClearSelection(std::vector<std::string>* kept) const;

 private:
  void RestoreWindowRect();
  void RunOK();

  IUnknown* environment_;
  YString prefix_;
  CCheckDialogElem* clear_selection_ = nullptr;
};

template <class Dialog, class... Selection>
HRESULT RunCriteriaDialog(IUnknown* environment, IUnknown** result, Selection*... selection) {
  if (result == nullptr) return E_POINTER;
  Dialog dialog(KVCoGetWindow(environment), selection..., environment);
  dialog.DoModal();
  return S_OK;
}
