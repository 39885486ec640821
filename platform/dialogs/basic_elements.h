// The plain control elements: a text, a push button and a check box.
#pragma once

#include "platform/dialogs/dialog_element.h"

// A text shown to the user; it holds no value and takes no input.
class CStaticDialogElem : public CDialogElement {
 public:
  CStaticDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
      : CDialogElement(std::move(name), id, flags, instance) {}
  bool IsClassOf(std::string_view class_name) const override;
  bool AcceptsInput(std::string_view) const override { return false; }
};

// A push button: pressing it sends its command to the dialog.
class CButtonDialogElem : public CDialogElement {
 public:
  CButtonDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance)
      : CDialogElement(std::move(name), id, flags, instance) {}
  bool IsClassOf(std::string_view class_name) const override;
  bool CanPress() const override { return true; }
  bool AcceptsInput(std::string_view) const override { return false; }
};

// A check box with the name as its text; its value is a bool.
class CCheckDialogElem : public CDialogElement {
 public:
  CCheckDialogElem(YString name, int32_t id, bool checked, uint32_t flags, HINSTANCE instance);
  bool IsClassOf(std::string_view class_name) const override;
  // Pressing toggles the box before its command goes out.
  bool CanPress() const override { return true; }
  void Press() override;
  // Takes any integer or bool value as checked when it is not 0.
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool IsChecked() const { return ElemValue().AsBool(); }
  void SetCheck(bool checked);
};
