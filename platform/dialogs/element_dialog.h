// Dialogs built from elements. Nothing is shown: a modal run creates the
// dialog's headless windows, runs OnInitDialog, then plays the host's
// scripted answers for the dialog (found by its caption, or by its id),
// one after the other, until the dialog ends. Before each answer it pumps
// the thread's queue (kvui::Pump), as a modal loop does. Before each answer the
// dialog's command-update rules set which controls are enabled.
//
//   "OK", "Cancel"            presses the dialog's OK or Cancel (IDOK, IDCANCEL)
//   a number, "#" number      presses the control of that id (1 and 2: OK, Cancel)
//   "name=value"              types the value into the element of that name
//                             (a list box: selects the entry of that text, ";"
//                             between several; the reports list: renames the
//                             selected entry)
//   "select name=value"       selects the list entry of that text, as a click
//   "double-click name=value" the same with a double click
//   a name                    presses the button or check box of that name
//
// Wherever a name stands, "#" and a control id may stand for it:
// "#1000=Point Summary Report". An answer that fits nothing in the dialog
// (a press of a disabled control included), or running out of answers
// before the dialog ends, cancels it with a warning in the transcript.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/dialogs/container_element.h"
#include "platform/ui/prompt_script.h"

class CElementDialog : public IWindowHandler {
 public:
  CElementDialog(HWND parent, YString caption, HINSTANCE instance, bool flag, uint32_t flags, int32_t id = 0);
  virtual ~CElementDialog();
  CElementDialog(const CElementDialog&) = delete;
  CElementDialog& operator=(const CElementDialog&) = delete;

  // The dialog's elements live in one container; AddItem adds to it and
  // gives it the element.
  CContainerDialogElem& GetRoot() { return *root_; }
  bool AddItem(CDialogElement* elem, int32_t row, double weight, bool flag);

  // Creates the dialog window and the elements' windows, then runs
  // OnInitDialog; false when a window cannot be made.
  virtual bool Create();
  // Runs the dialog as above; IDOK, IDCANCEL or the code given to
  // EndDialog; -1 when the dialog cannot be created. Where the program
  // draws its dialogs (a presenter is set), the presenter runs it instead.
  int32_t DoModal();
  // What shows a modal run on a screen: the run's answer as DoModal's, or
  // nothing to run the dialog as above (no screen to draw on). One for the
  // process, set by a program with windows at its start; null: none.
  using ModalPresenter = std::optional<int32_t> (*)(CElementDialog& dialog);
  static void SetModalPresenter(ModalPresenter presenter);
  void EndDialog(int32_t result);
  bool HasEnded() const { return ended_; }
  // The code the dialog ended with (meaningful once it has ended).
  int32_t GetResult() const { return result_; }
  // Destroys the windows; the elements and their data stay.
  void DestroyWindow();

  HWND GetSafeHwnd() const { return hwnd_; }
  HWND GetParentWindow() const { return parent_; }
  const YString& GetCaption() const { return caption_; }
  int32_t GetDialogId() const { return id_; }
  HINSTANCE GetModule() const { return instance_; }
  uint32_t GetFlags() const { return flags_; }
  bool GetFlag() const { return flag_; }

  // The element dialogs whose windows are up (modal and modeless), oldest
  // first, and the one a window is; a host drives a modeless dialog through
  // these as a user would, since no modal loop plays answers to it.
  static std::vector<CElementDialog*> LiveDialogs();
  static CElementDialog* FromWindow(HWND hwnd);

  // What a user click on the element does: the control reacts, then its
  // command goes to the dialog. False for an element a user cannot press.
  bool PressElement(CDialogElement* elem);

  // Applies the command-update rules: every control of the dialog (an
  // element with a control id above 0) is enabled or disabled as
  // IsControlEnabled answers. A modal run does this before each answer.
  void UpdateDialogControls();
  // The element named as a scripted answer names it: "#" and a control id,
  // "[" control id "]", or the element's name; null when there is none.
  // "[id]" means the innermost element of that id that takes `value` (a
  // row and the field inside it share the id, and the value fields have
  // no names), else the innermost of that id.
  CDialogElement* FindAnswerTarget(std::string_view name, std::string_view value = {}, bool pick = false);
  // Whether the script answered this run of the dialog (no presenter showed
  // it), and whether one of its answers went to `elem` or an element inside
  // it (typed, picked or pressed).
  bool AnsweredByScript() const { return answered_by_script_; }
  bool WasAnswered(const CDialogElement* elem) const;

 protected:
  // Fills the controls from the elements; false cancels the run.
  virtual bool OnInitDialog();
  // Runs before each scripted answer, where a modal loop idles between the
  // user's actions: runs the process's idle pump (kvui::RunIdlePump).
  virtual void OnKickIdle();
  // A command-update rule: whether the control of that id is enabled now;
  // nothing leaves the control as it is (the default for every control).
  virtual std::optional<bool> IsControlEnabled(int32_t id);
  // Takes the controls' data into the elements and saves it; ends the
  // dialog with IDOK unless the data is refused.
  virtual void OnOK();
  virtual void OnCancel();
  // A command not handled by the elements that hold the control.
  virtual bool OnCommand(int32_t id, int32_t code);
  // WM_COMMAND goes to the elements holding the control (innermost first)
  // and then to OnCommand; dialogs override this to route other messages.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  bool AnswerFits(std::string_view answer);
  void ApplyAnswer(std::string_view answer);
  CDialogElement* PressTarget(std::string_view answer);

  HWND parent_;
  YString caption_;
  HINSTANCE instance_;
  bool flag_;
  uint32_t flags_;
  int32_t id_;
  std::unique_ptr<CContainerDialogElem> root_;
  HWND hwnd_ = nullptr;
  bool ended_ = false;
  int32_t result_ = 0;
  bool answered_by_script_ = false;
  std::vector<const CDialogElement*> answered_;
};
