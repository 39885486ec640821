// A group of option buttons, one checked at most: pressing a button checks
// it, unchecks the others and sends its command to the dialog, as any
// pressed button does. The group's name is its caption; each button has
// its own text and control id, so a scripted answer presses one by either.
#pragma once

#include "platform/dialogs/container_element.h"

class CRadioButtonDialogElem : public CDialogElement {
 public:
  CRadioButtonDialogElem(YString text, int32_t id, HINSTANCE instance)
      : CDialogElement(std::move(text), id, 0, instance) {}
  bool IsChecked() const { return checked_; }
  bool CanPress() const override { return true; }
  void Press() override;
  bool AcceptsInput(std::string_view) const override { return false; }
  bool IsClassOf(std::string_view class_name) const override;

 private:
  friend class CRButtonsDialogElem;
  bool checked_ = false;
};

class CRButtonsDialogElem : public CContainerDialogElem {
 public:
  CRButtonsDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance);

  // Adds a button after the others; false when the id is taken in the
  // group.
  bool AddButton(const YString& text, int32_t id);
  // The checked button's control id, -1 when none is.
  int32_t GetCheckedButton() const;
  // Checks that button and unchecks the others, telling nobody; an id of
  // none of the buttons unchecks all and answers false.
  bool CheckButton(int32_t id);

  bool IsClassOf(std::string_view class_name) const override;

 private:
  CRadioButtonDialogElem* ButtonAt(int32_t pos) const;
};
