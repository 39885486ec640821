// Dialog elements: the pieces every dialog and options page of the modules
// is built from in code. Nothing is drawn. An element keeps its name (the
// caption), control id, flags, enabled and shown states, sizes and value;
// once created under a window it also has a headless child window with its
// control id, so window walks (help hit tests) find it.
//
// Each element keeps two values, as a real control and its element would:
// the control's data, which the user (here: the scripted answers) changes,
// and the element's data, which TransferElemData(true) takes from the
// control and the modules read.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dialogs/element_value.h"
#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"
#include "platform/ui/window.h"

class CContainerDialogElem;

// The command notification a pressed button sends.
constexpr int32_t BN_CLICKED = 0;

class CDialogElement : public IWindowHandler {
 public:
  CDialogElement(YString name, int32_t id, uint32_t flags, HINSTANCE instance);
  virtual ~CDialogElement();
  CDialogElement(const CDialogElement&) = delete;
  CDialogElement& operator=(const CDialogElement&) = delete;

  // Creates the element's window under `parent`; false when it cannot.
  virtual bool CreateElem(HWND parent);
  // Destroys the window (and those of contained elements); the element's
  // data stays.
  virtual void DestroyElem();
  HWND GetSafeHwnd() const { return hwnd_; }
  // Placement is stored, not computed: the model lays nothing out.
  virtual void LayoutElement() {}
  virtual void Show(bool show);
  bool IsShown() const { return shown_; }
  virtual void EnableElem(bool enable);
  bool IsElemEnabled() const { return enabled_; }
  // Enabled and shown here and in every containing element: what a user
  // could reach.
  bool IsReachable() const;
  // In the parent's client coordinates.
  void SetWindowRect(const CRect& rect);
  const CRect& GetWindowRect() const { return rect_; }
  virtual CSize GetMinSize() const { return min_size_; }
  virtual CSize GetNormalSize() const { return normal_size_; }
  void SetMinSize(CSize size) { min_size_ = size; }
  void SetNormalSize(CSize size) { normal_size_ = size; }

  // save: the control's data into the element; otherwise the element's data
  // into the control. False when the control holds input the element
  // cannot take.
  virtual bool TransferElemData(bool save);
  // Writes the element's data to wherever it belongs; plain elements have
  // nowhere to write and succeed.
  virtual bool SaveData() { return true; }
  // False when the element holds no value or `value` refuses it.
  virtual bool GetBinValue(yq_com::bin_value& value) const;
  // Sets the element's data and shows it in the control.
  virtual bool SetBinValue(const yq_com::bin_value& value);

  const YString& GetName() const { return name_; }
  virtual void SetName(const YString& name);
  int32_t GetCtrlId() const { return id_; }
  uint32_t GetElemFlags() const { return flags_; }
  // True when all bits of `flag` are set.
  bool GetElemFlag(uint32_t flag) const { return (flags_ & flag) == flag && flag != 0; }
  void SetElemFlag(uint32_t flag, bool on);
  HINSTANCE GetModule() const { return instance_; }
  void SetModule(HINSTANCE instance) { instance_ = instance; }
  // Kind test by class name, this class and its bases.
  virtual bool IsClassOf(std::string_view class_name) const;

  CContainerDialogElem* GetParentElem() const { return parent_; }
  // This element or the first contained one (in row order) with that name
  // or control id.
  virtual CDialogElement* FindElement(std::string_view name);
  virtual CDialogElement* FindElementById(int32_t id);

  // What the scripted user can do with the control.
  virtual bool CanPress() const { return false; }
  virtual void Press() {}
  // Whether the control could show this typed-in text; changes nothing.
  virtual bool AcceptsInput(std::string_view text) const;
  // Puts typed-in text into the control; false (and no change) when it
  // does not accept it.
  virtual bool PutInput(std::string_view text);
  // A list's entry chosen by its text, as a click on it would (a double
  // click with `double_click`): the control tells the dialog. False, and
  // nothing changes, when the element has no such entry; elements that are
  // no lists have none.
  virtual bool AcceptsPick(std::string_view) const { return false; }
  virtual bool Pick(std::string_view, bool /*double_click*/) { return false; }
  // A choice among fixed texts (a drop-down list) names them, and the one
  // its control shows (-1: none); a user chooses one by its text
  // (PutInput). Elements that are no such choice have none.
  virtual std::vector<YString> GetChoiceTexts() const { return {}; }
  virtual int32_t GetShownChoice() const { return -1; }
  // A command notification of a control inside this element; true when
  // handled here.
  virtual bool OnCommand(int32_t id, int32_t code);
  // Sends the dialog that holds the element a command notification of
  // the element's control (WM_COMMAND with the control id and `code`), as
  // a control tells its dialog what the user did. False while the element
  // has no window in a dialog.
  bool NotifyDialog(int32_t code);

  const kvdlg::ElementValue& ControlValue() const { return control_; }
  const kvdlg::ElementValue& ElemValue() const { return value_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  void SetControlValue(kvdlg::ElementValue value) { control_ = std::move(value); }
  void SetElemValue(kvdlg::ElementValue value) { value_ = std::move(value); }

 private:
  friend class CContainerDialogElem;

  YString name_;
  int32_t id_;
  uint32_t flags_;
  HINSTANCE instance_;
  bool enabled_ = true;
  bool shown_ = true;
  CRect rect_;
  CSize min_size_;
  CSize normal_size_;
  HWND hwnd_ = nullptr;
  CContainerDialogElem* parent_ = nullptr;
  kvdlg::ElementValue control_;
  kvdlg::ElementValue value_;
};
