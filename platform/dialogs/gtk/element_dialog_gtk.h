// Shows an element dialog as a real GTK dialog, for programs with a window
// of their own. The dialog's model stays what it is everywhere: its
// elements, its OnInitDialog and its command handling; this only draws the
// elements and turns the user's clicks and typing into the model's presses
// and input. Keys go through the message loop first (the dialog's
// PreTranslateMessage and accelerators, then context help: F1, Shift+F1);
// a key nobody took is the focused widget's. For that the dialog's windows
// stand where GTK drew their elements, and in help mode the next click is
// the loop's. Rows are stacked top to bottom, the elements of a row side by
// side (weights share the row's width, rows with a share of the extra
// height take it); every text is in the SystemDlgFont. After each thing
// the user does, the widgets show the model again (a button that puts
// defaults back shows them), with the model's enabled controls.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/list_box_element.h"
#include "platform/dialogs/named_list_elements.h"

class TGtkElementDialog {
 public:
  // Creates the dialog's windows (its OnInitDialog runs) and the GTK dialog
  // showing its elements, transient for `parent` (may be null). IsValid()
  // is false when the dialog cannot be created.
  TGtkElementDialog(CElementDialog& dialog, GtkWindow* parent);
  ~TGtkElementDialog();
  TGtkElementDialog(const TGtkElementDialog&) = delete;
  TGtkElementDialog& operator=(const TGtkElementDialog&) = delete;

  bool IsValid() const { return window_ != nullptr; }
  GtkWidget* Window() const { return window_; }
  // The widget drawing `elem` (null for an element not shown).
  GtkWidget* WidgetOf(const CDialogElement* elem) const;

  // Runs the dialog modally until the model ends it. The answer: the id of
  // the control whose press ended it (or the code the model ended it with
  // otherwise, as on a double click), IDCANCEL when the user closed the
  // window, -1 when the dialog is not valid.
  int32_t Run();

  // The presenter showing `dialog` now; null when none does.
  static TGtkElementDialog* Showing(const CElementDialog* dialog);

 private:
  struct THandler;
  GtkWidget* BuildElement(CDialogElement* elem);
  GtkWidget* BuildContainer(CContainerDialogElem* container);
  GtkWidget* BuildEdit(CDialogElement* elem);
  GtkWidget* BuildList(CListBoxDialogElem* list);
  GtkWidget* BuildCombo(CListDialogElem* combo);
  // A choice among fixed texts (CChoiceDialogElem, of the property
  // editors' library, which this one does not link).
  GtkWidget* BuildChoice(CDialogElement* choice);
  void Styled(GtkWidget* widget);
  // A field that carries its caption as its name (a value field, a list,
  // a choice) shows it before it, the captions of a dialog all one width;
  // the field alone otherwise.
  GtkWidget* Captioned(CDialogElement* elem, GtkWidget* field);
  // Runs `action` when `instance` emits `signal` (one whose handler takes
  // only the instance), except while the widgets are shown the model.
  void OnSignal(gpointer instance, const char* signal, std::function<void()> action);
  // The widget's signal presses the element.
  void ConnectPress(GtkWidget* widget, const char* signal, CDialogElement* elem);
  void Pressed(CDialogElement* elem);
  // After the user's input reached the model: its command-update rules,
  // then the model shown again; the run ends when the model ended.
  void AfterInput();
  void ShowModel();
  void CloseRequested();
  // The user's key, then a click in help mode, offered to the message loop
  // as the focused control's WM_KEYDOWN and the clicked window's
  // WM_LBUTTONDOWN; true when the loop took it.
  bool KeyPressed(const GdkEventKey* event);
  bool ButtonPressed(const GdkEventButton* event);
  // Moves the dialog's windows to where GTK drew them: the dialog at its
  // window's place on the screen, each element's window over its widget.
  void FollowLayout();
  // The window of the element whose widget has the focus (or holds it);
  // the dialog's own window when none has.
  HWND FocusedWindow() const;

  CElementDialog& dialog_;
  GtkWidget* window_ = nullptr;
  GtkCssProvider* font_css_ = nullptr;
  GtkSizeGroup* captions_ = nullptr;
  std::map<const CDialogElement*, GtkWidget*> widgets_;
  // What puts each element's state into its widget.
  std::vector<std::function<void()>> show_model_;
  bool showing_model_ = false;
  int32_t result_ = -1;
};

// Makes every modal run of an element dialog (DoModal) show as a GTK
// dialog while this thread has an open display, for a program that draws
// its windows with GTK; without a display the runs stay as they are.
void InstallGtkDialogPresenter();

// Shows the dialog through GTK when this thread has an open display, else
// runs it as every element dialog runs without one (DoModal and its
// scripted answers). The answer as Run's, or DoModal's.
int32_t ShowElementDialog(CElementDialog& dialog, GtkWindow* parent);
