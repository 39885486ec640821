// A group of radio buttons: pressing one selects it and clears the others.
// The group's value is the selected button's index as a 32-bit integer.
#pragma once

#include "platform/dialogs/container_element.h"

class CRadioDialogElem : public CDialogElement {
 public:
  CRadioDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
      : CDialogElement(std::move(name), id, flags, instance) {}
  bool CanPress() const override { return true; }
  void Press() override;
  bool AcceptsInput(std::string_view) const override { return false; }
  bool IsClassOf(std::string_view class_name) const override;
};

class CRadioGroupElem : public CContainerDialogElem {
 public:
  CRadioGroupElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance);

  // Appends a button (one row of buttons); the group owns it.
  CRadioDialogElem* AddRadio(YString name, int32_t id, uint32_t flags);
  int32_t GetButtonCount() const { return GetItemCount(0); }

  // What the buttons show now, and what the group last took from them.
  int32_t GetControlSelection() const { return control_selection_; }
  int32_t GetSelection() const { return selection_; }
  // Selects in the buttons and in the group; -1 selects none.
  void SetSelection(int32_t index);
  // The user's click on button `index`.
  void SelectByUser(int32_t index);
  int32_t IndexOf(const CDialogElement* button) const;

  bool TransferElemData(bool save) override;
  bool GetBinValue(yq_com::bin_value& value) const override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  int32_t selection_ = -1;
  int32_t control_selection_ = -1;
};
