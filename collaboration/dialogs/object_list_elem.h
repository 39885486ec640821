// The one-column list of users or groups that the membership pages and the
// choosers show: the objects of a set by name, with a selection. Nothing is
// drawn; a scripted user selects a row by typing its name into the list
// ("list=Name"; an empty name clears the selection). A right click may
// offer one command in a shortcut menu.
#pragma once

#include <functional>
#include <vector>

#include "platform/dialogs/window_element.h"
#include "platform/framework/yqcom.h"

class CObjectListElem : public CWindowDialogElem {
 public:
  // The name every list here answers to in scripted answers.
  static constexpr const char* kListName = "list";

  CObjectListElem(CSize min_size, CSize normal_size, uint32_t style, uint32_t ex_style, HINSTANCE instance);

  // Shows the members of `set` (not copied: later changes of the set show
  // too); the selection is dropped.
  void SetObject(IPropertyObjectSet* set, const CLSID& clsid);
  // Several rows may be selected when the window style does not ask for a
  // single selection.
  bool IsMultiSelect() const { return (style_ & kSingleSelection) == 0; }
  uint32_t GetStyle() const { return style_; }
  uint32_t GetExStyle() const { return ex_style_; }

  bool HasSelection() const { return !SelectedObjects().empty(); }
  // The selected rows that are still in the shown set.
  std::vector<ComPtr<IPropertyObject>> SelectedObjects() const;
  // Puts the selected objects into `out` (not emptied first).
  HRESULT CollectSelection(IPropertyObjectSet* out) const;
  bool Select(std::string_view name);

  // The command of the shortcut menu: when chosen, the list sends it to its
  // parent window. Without one (0, the default) a right click shows
  // nothing.
  void SetContextCommand(int32_t command, YString caption);

  // Called after every change of the selection (command updates).
  void SetSelectionListener(std::function<void()> listener) { listener_ = std::move(listener); }

  bool CreateElem(HWND parent) override;
  void DestroyElem() override;
  bool IsClassOf(std::string_view class_name) const override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  static constexpr uint32_t kSingleSelection = 0x4;
  void OnContextMenu(HWND hwnd, CPoint screen_point);
  ComPtr<IPropertyObject> FindRow(std::string_view name) const;

  uint32_t style_;
  uint32_t ex_style_;
  ComPtr<IPropertyObjectSet> set_;
  CLSID clsid_{};
  std::vector<ComPtr<IPropertyObject>> selection_;
  std::function<void()> listener_;
  int32_t context_command_ = 0;
  YString context_caption_;
};
