// The project's users: one row per rights object of the project that
// still refers to a user or group, shown by that object's name. Several
// rows may be selected; a scripted user adds a row to the selection by
// typing its name ("list=Anna"; an empty name clears the selection); the
// row added last has the focus. A double click opens the properties of the
// focused row's user or group. The selected rows can be dragged (their
// rights objects); where they are dropped decides what happens, and the
// list itself keeps them.
#pragma once

#include <functional>
#include <vector>

#include "platform/dialogs/window_element.h"
#include "project/users/remote_users_dlg.h"

class CRemoteUsersDlg::CProjectUserListElem : public CWindowDialogElem {
 public:
  static constexpr const char* kName = "list";

  CProjectUserListElem(int32_t id, IUnknown* environment);
  ~CProjectUserListElem() override;

  // Shows the rights objects of `set` (followed live).
  void SetObject(const TComPropertyObjectSet& set);
  // Rights objects whose user or group is gone stay in the project but
  // are not listed.
  virtual bool ShouldShowObject(IPropertyObject* rights) const;
  virtual int32_t GetColumnCount(bool all) const;
  // The shown rows, in set order.
  std::vector<ComPtr<IPropertyObject>> Rows() const;
  // The selected rows that are still shown, into `out`; S_OK when there
  // was one, else S_FALSE.
  HRESULT GetSelItems(IPropertyObjectSet* out) const;
  bool HasSelection() const;
  // The row added to the selection last, while it is still shown.
  ComPtr<IPropertyObject> GetFocusedItem() const;
  void SetChangeListener(std::function<void()> listener) { on_change_ = std::move(listener); }
  // Starts a drag of the selected rows (the list's begin-drag handling);
  // nothing without a selection.
  void OnBeginDrag();
  // True while a drag that started in this list is in progress.
  bool IsDragStarted() const { return drag_started_; }

  bool CreateElem(HWND parent) override;
  void DestroyElem() override;
  bool IsClassOf(std::string_view class_name) const override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  // The properties dialog of the focused row's user or group.
  HRESULT OpenFocusedProperties();
  ComPtr<IPropertyObject> RowNamed(std::string_view name) const;

  int32_t id_;
  ComPtr<IUnknown> environment_;
  TComPropertyObjectSet set_;
  std::vector<ComPtr<IPropertyObject>> selection_;
  std::function<void()> on_change_;
  bool drag_started_ = false;
};
