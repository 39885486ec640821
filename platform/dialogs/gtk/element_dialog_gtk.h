// Shows an element dialog as a real GTK dialog, for programs with a window
// of their own. The dialog's model stays what it is everywhere: its
// elements, its OnInitDialog and its command handling; this only draws the
// elements and turns the user's clicks and typing into the model's presses
// and input. Rows are stacked top to bottom, the elements of a row side by
// side (weights share the row's width, rows with a share of the extra
// height take it); every text is in the SystemDlgFont.
#pragma once

#include <gtk/gtk.h>

#include <map>

#include "platform/dialogs/element_dialog.h"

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
  // the control whose press ended it, IDCANCEL when the user closed the
  // window, -1 when the dialog is not valid.
  int32_t Run();

 private:
  GtkWidget* BuildElement(CDialogElement* elem);
  GtkWidget* BuildContainer(CContainerDialogElem* container);
  GtkWidget* BuildEdit(CDialogElement* elem);
  void Styled(GtkWidget* widget);
  // The widget's signal presses the element.
  void ConnectPress(GtkWidget* widget, const char* signal, CDialogElement* elem);
  void Pressed(CDialogElement* elem);
  void CloseRequested();

  CElementDialog& dialog_;
  GtkWidget* window_ = nullptr;
  GtkCssProvider* font_css_ = nullptr;
  std::map<const CDialogElement*, GtkWidget*> widgets_;
  int32_t result_ = -1;
};

// Shows the dialog through GTK when this thread has an open display, else
// runs it as every element dialog runs without one (DoModal and its
// scripted answers). The answer as Run's, or DoModal's.
int32_t ShowElementDialog(CElementDialog& dialog, GtkWindow* parent);
