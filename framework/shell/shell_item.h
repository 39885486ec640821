// Shell folders and items of the shell namespace, as the modules use them:
// display names, attributes and user-interface objects (above all the data
// object of a file).
#pragma once

#include "framework/shell/item_id_list.h"
#include "platform/framework/ystring.h"
#include "platform/shell/shell_folder.h"
#include "platform/shell/shell_icons.h"

// The text of a display-name answer; a wide answer is freed. `entry` is the
// list that was asked about (for answers by offset, which are read only
// inside it).
YString StrRetToText(STRRET& answer, LPCITEMIDLIST entry);

// One shared shell folder (or none), with the folder's operations taking
// and giving narrow (UTF-8) text.
class CShellFolderPtr {
 public:
  CShellFolderPtr() = default;
  explicit CShellFolderPtr(ComPtr<IShellFolder> folder) : folder_(std::move(folder)) {}
  // The desktop folder, or none.
  static CShellFolderPtr Desktop();

  IShellFolder* Get() const { return folder_.Get(); }
  bool IsNull() const { return !folder_; }
  void** AsVoidOut() { return folder_.AsVoidOut(); }

  HRESULT ParseDisplayName(HWND owner, IBindCtx* bind, const char* name, ULONG* eaten, LPITEMIDLIST* list,
                           ULONG* attributes) const;
  HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** items) const;
  HRESULT BindToObject(LPCITEMIDLIST list, IBindCtx* bind, REFIID riid, void** ppv) const;
  HRESULT BindToStorage(LPCITEMIDLIST list, IBindCtx* bind, REFIID riid, void** ppv) const;
  HRESULT CompareIDs(LPARAM how, LPCITEMIDLIST first, LPCITEMIDLIST second) const;
  HRESULT CreateViewObject(HWND owner, REFIID riid, void** ppv) const;
  HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* lists, ULONG* attributes) const;
  HRESULT GetUIObjectOf(HWND owner, UINT count, LPCITEMIDLIST* lists, REFIID riid, UINT* reserved,
                        void** ppv) const;
  // Empty on failure; the folder's answer goes to `result` when given.
  YString GetDisplayNameOf(LPCITEMIDLIST list, DWORD flags, HRESULT* result = nullptr) const;
  HRESULT SetNameOf(HWND owner, LPCITEMIDLIST list, const char* name, DWORD flags, LPITEMIDLIST* out) const;

 private:
  ComPtr<IShellFolder> folder_;
};

// One item of the namespace with the folder that holds it, and the item
// itself as a folder when it is one.
class CShellItem {
 public:
  CShellItem() = default;
  CShellItem(const CShellFolderPtr& parent, LPCITEMIDLIST relative);
  CShellItem(const CShellFolderPtr& parent, const char* display_name);
  // A path or a parsing name ("::{...}") through the desktop.
  explicit CShellItem(const char* path);
  CShellItem(const CShellItem& other);
  CShellItem& operator=(const CShellItem& other);

  // Rebuilds the item from a path or a parsing name; the result of the
  // last parse or bind.
  HRESULT Bind(const char* path);

  const CShellFolderPtr& GetFolder() const { return folder_; }
  const CShellFolderPtr& GetParentFolder() const { return parent_; }
  const CItemIdList& GetItem() const { return item_; }
  HRESULT GetResult() const { return result_; }

  // The item's name from its parent; for no item, the desktop's own name.
  YString GetDisplayName(DWORD flags, HRESULT* result = nullptr) const;
  // E_FAIL without a parent.
  HRESULT GetUIObjectOf(HWND owner, REFIID riid, UINT* reserved, void** ppv) const;
  HRESULT GetUIObjectOf(HWND owner, REFIID riid, void** ppv) const { return GetUIObjectOf(owner, riid, nullptr, ppv); }
  // 0 without a parent or when the parent cannot tell.
  ULONG GetAttributes(ULONG mask) const;
  // The item's list from the desktop (freed by the caller), or none.
  LPITEMIDLIST GetAbsoluteIdList() const;
  // The item's small or large icon, owned by the caller (DestroyIcon); from
  // the item's icon extractor, else the shell's small icon for the item.
  // `icon_flags` are GIL_ flags. Null when there is none.
  HICON GetIcon(bool small, UINT icon_flags) const;

 private:
  void BindFolder();

  CShellFolderPtr folder_;
  CShellFolderPtr parent_;
  CItemIdList item_;
  HRESULT result_ = S_OK;
};
