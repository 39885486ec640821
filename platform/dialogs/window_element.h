// An element around a window of the module's own (a list, a tree, a view).
// The module makes and owns that window; the element only places it among
// the others.
#pragma once

#include "platform/dialogs/dialog_element.h"

class CWindowDialogElem : public CDialogElement {
 public:
  CWindowDialogElem(HWND window, YString name, CSize min_size, CSize normal_size, HINSTANCE instance);
  // The same with a control id, by which the dialog and its scripted
  // answers address the window.
  CWindowDialogElem(HWND window, YString name, CSize min_size, CSize normal_size, int32_t id, HINSTANCE instance);

  // The wrapped window; with `only_existing`, null unless it exists now.
  virtual HWND GetWindow(bool only_existing = false) const;
  void SetWindow(HWND window) { window_ = window; }

  // The wrapped window stands in for a control window of its own; a module
  // that makes its window on creation overrides this.
  bool CreateElem(HWND parent) override;
  void DestroyElem() override {}
  bool IsClassOf(std::string_view class_name) const override;
  bool AcceptsInput(std::string_view) const override { return false; }

 private:
  HWND window_;
};
