// The tree of the remote users dialog: "All Users", every group under it
// and each group's users under the group, kept in step with the groups'
// collection through its posts. Users can be dragged from group to group
// (Ctrl moves, otherwise the user joins the other group as well), and any
// user or group onto the project's user list.
//
// A scripted user selects an item by its path of texts:
// "tree=All Users/Field crew/Anna". A right click on an item offers new
// users and groups and the item's properties in a shortcut menu.
#pragma once

#include <functional>
#include <map>

#include "platform/dialogs/tree_control.h"
#include "platform/dialogs/window_element.h"
#include "platform/framework/posts.h"
#include "project/users/remote_users_dlg.h"

class CRemoteUsersDlg::CRemoteUsersTreeElem : public CTreeControl,
                                              public TPOPostTarget,
                                              public CWindowDialogElem,
                                              public IDropTarget {
 public:
  static constexpr const char* kName = "tree";

  explicit CRemoteUsersTreeElem(IUnknown* environment);
  ~CRemoteUsersTreeElem() override;

  // The objects of the top level (the groups); the tree is filled anew
  // when its window exists. S_OK.
  virtual HRESULT SetObject(TComPropertyObjectSet& set);
  // The selected item's object, or every top-level object for the root:
  // S_OK when something went into `out`, else S_FALSE.
  virtual HRESULT GetSelItems(IPropertyObjectSet* out);
  // The object of the selected item's parent; E_INVALIDARG when the parent
  // shows none.
  virtual HRESULT GetObjectsOwner(IPropertyObject** out);

  // The object an item shows; empty for the root or no item.
  TComPropertyObject ObjectOf(HTREEITEM item) const;
  // Starts a drag of the item's object (the tree's begin-drag handling);
  // failures are shown in an error box.
  void OnBeginDrag(HTREEITEM item);
  bool IsOwnDrag() const { return own_drag_; }
  // Images the tree's image list holds: three (root, group, user) when the
  // module's bitmap loaded, none without it. Nothing is drawn.
  int32_t GetImageCount() const { return image_count_; }
  // Told after every change of the selection or of the items.
  void SetChangeListener(std::function<void()> listener) { on_change_ = std::move(listener); }

  HRESULT ReceivePostC(const TModifyPost& post) override;
  bool CreateElem(HWND parent) override;
  void DestroyElem() override;
  bool IsClassOf(std::string_view class_name) const override;
  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 2; }
  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void Fill();
  // The shortcut menu of the item under the screen point; (-1, -1) comes
  // from the keyboard and stands for the cursor position.
  void OnContextMenu(CPoint screen);
  void RunMenuCommand(int32_t command, HTREEITEM item);
  void InsertGroup(IPropertyObject* group);
  HTREEITEM InsertSorted(const YString& text, int32_t image, HTREEITEM parent);
  HTREEITEM ItemAt(POINTL point) const;
  // The group an item stands for as a drop place: a mapped child of the root.
  TComPropertyObject GroupAt(HTREEITEM item) const;
  void DeleteItems(std::vector<HTREEITEM> items);
  void Changed() const {
    if (on_change_) on_change_();
  }

  TComPropertyObjectSet set_;
  TPropertyObjectEventsImpl events_;
  std::map<HTREEITEM, TComPropertyObject> items_;
  bool own_drag_ = false;
  int32_t image_count_ = 0;
  // The group the current own drag started in.
  TComPropertyObject drag_group_;
  ComPtr<IUnknown> environment_;
  std::function<void()> on_change_;
};
