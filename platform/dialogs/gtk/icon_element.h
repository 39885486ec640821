// An element that shows one of its module's icons (an about box's
// picture). It holds no value and takes no input.
#pragma once

#include "platform/dialogs/dialog_element.h"

class CIconDialogElem : public CDialogElement {
 public:
  // `icon_id`: the icon resource of `instance`; 0 shows nothing. The flag
  // is kept for whoever asks.
  CIconDialogElem(YString name, uint32_t icon_id, bool flag, HINSTANCE instance, int32_t id = -1);

  uint32_t GetIcon() const { return icon_id_; }
  void SetIcon(uint32_t icon_id) { icon_id_ = icon_id; }
  bool GetFlag() const { return flag_; }

  bool IsClassOf(std::string_view class_name) const override;
  bool AcceptsInput(std::string_view) const override { return false; }

 private:
  uint32_t icon_id_;
  bool flag_;
};
