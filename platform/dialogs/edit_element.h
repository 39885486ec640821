// A text edit field. Its window text is what the field shows: the typed
// text, or one bullet per character when the field masks its input (a
// password). The element's value is always the clear text. The field
// holds text: the property editors put every value into it as text.
#pragma once

#include "platform/dialogs/dialog_element.h"

// Edit style: the field shows bullets instead of the typed characters.
inline constexpr uint32_t ES_PASSWORD = 0x0020;

class CEditDialogElem : public CDialogElement {
 public:
  // The character a masked field shows for each typed one.
  static constexpr const char* kMaskCharacter = "\u25CF";

  CEditDialogElem(YString name, int32_t id, uint32_t flags, HINSTANCE instance, uint32_t edit_style = 0);

  uint32_t GetEditStyle() const { return edit_style_; }
  // A setting the dialogs hand the field after the layout (the criteria
  // masks give 32); the model keeps it and the field stays plain text.
  void SetEditSetting(uint32_t setting) { edit_setting_ = setting; }
  uint32_t GetEditSetting() const { return edit_setting_; }
  // The text the field shows now (the typed text), whatever was saved.
  YString GetText() const { return ControlValue().AsText(); }
  // Puts the text into the field and the element.
  void SetText(const YString& text);
  void SetEditStyle(uint32_t style);
  bool IsMasked() const { return (edit_style_ & ES_PASSWORD) != 0; }
  // What the field shows now.
  YString DisplayedText() const;

  bool CreateElem(HWND parent) override;
  // The name labels the field; the window keeps showing the field's text.
  void SetName(const YString& name) override;
  bool TransferElemData(bool save) override;
  bool SetBinValue(const yq_com::bin_value& value) override;
  bool PutInput(std::string_view text) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  void ShowText();

  uint32_t edit_style_;
  uint32_t edit_setting_ = 0;
};
