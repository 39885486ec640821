// "Message center": the command that opens the message centre view of a
// project, the view and its dialog (the message users with their pictures),
// and the users list's menu, double click and file drop. The hidden
// sub-command "[Send files]" opens the send-files dialog for given files.
#pragma once

#include <memory>

#include "collaboration/centre/centre_ids.h"
#include "collaboration/centre/message_dialogs.h"
#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/dialogs/prop_obj_set_list_window.h"
#include "platform/dialogs/window_element.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/view_command.h"
#include "platform/host/views/module_view.h"
#include "platform/ui/drag_drop.h"

// What the message centre runs with: a failed execution when bit 0 of the
// flags is set.
inline constexpr HRESULT KV_E_MESSAGE_CENTER_FLAGS = MakeHResult(0x8004040Eu);

// The message users with their pictures, filtered by presence unless
// offline users are shown.
class CUsersListElem : public CWindowDialogElem {
 public:
  CUsersListElem(IUnknown* environment, OpenDialogs dialogs, int32_t id);
  ~CUsersListElem() override;

  bool CreateElem(HWND parent) override;
  void DestroyElem() override;

  // Opens (or finds) the tab of each user; the last becomes active.
  virtual HRESULT OpenSessions(IPropertyObjectSet* users);
  // The shortcut menu at a screen point.
  void ShowContextMenu(CPoint screen_point);
  // A double click: the selected users' sessions.
  void OnDoubleClick();
  // Files from the open-file dialog to the selected users.
  HRESULT SendFilesToSelected();

  bool ShowOffline() const { return show_offline_; }
  TPropObjSetListWindow& List() { return list_; }
  IDropTarget* DropTarget() { return &drop_target_; }
  // The picture of the menu's "Message", "Send file(s)" and "Read history"
  // (0, 1, 2); the list keeps it.
  HBITMAP MenuPicture(size_t index) const { return index < 3 ? pictures_[index] : nullptr; }
  // The module's one session dialog (made with the first users list).
  static CMessageSessionDlg* SessionDialog();

 private:
  class UsersList : public TPropObjSetListWindow {
   public:
    explicit UsersList(CUsersListElem* owner) : owner_(owner) {}
    int32_t GetColumnCount(bool all) override;
    int32_t ColumnToPropertyId(int32_t column) override;
    uint32_t get_extra_value_flags(int32_t id) override;
    bool Filter(IPropertyObject* object) override;

   protected:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

   private:
    CUsersListElem* owner_;
  };
  class DropTargetImpl : public IDropTarget {
   public:
    explicit DropTargetImpl(CUsersListElem* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 2; }
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

   private:
    CUsersListElem* owner_;
  };
  friend class UsersList;
  friend class DropTargetImpl;

  HRESULT SendFiles(const std::vector<std::string>& paths, IPropertyObjectSet* receivers);
  void ShowError(HRESULT hr);

  IUnknown* environment_;
  bool show_offline_;
  OpenDialogs dialogs_;
  HBITMAP pictures_[3] = {};
  UsersList list_{this};
  DropTargetImpl drop_target_{this};
};

class CMessageCenterDlg : public CElementDialog, public TPOPostTarget {
 public:
  CMessageCenterDlg(IPropertyObjectSet* selection, IUnknown* environment, OpenDialogs dialogs);
  ~CMessageCenterDlg() override;
  CUsersListElem& Users() { return *users_; }
  HRESULT ReceivePostC(const TModifyPost& post) override;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObjectSet> users_collection_;
  ComPtr<IPropertyObject> watched_;
  TPropertyObjectEventsImpl watched_events_{this};
  CUsersListElem* users_;  // owned by the dialog's container
};

class CMessageCenterView : public CComObjectRoot, public IPropertyObjectViewImpl, public IWindowObject {
 public:
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  ~CMessageCenterView();
  // Takes the dialog (its window made already).
  void SetDialog(std::unique_ptr<CMessageCenterDlg> dialog) { dialog_ = std::move(dialog); }
  int32_t get_Type() const { return kMessageCenterViewType; }
  CMessageCenterDlg* Dialog() const { return dialog_.get(); }
  HWND GetSafeHwnd() const override { return dialog_ ? dialog_->GetSafeHwnd() : nullptr; }

 private:
  std::unique_ptr<CMessageCenterDlg> dialog_;
};

class CMessageCenterCmd : public CComObjectRoot,
                          public TPropertyObjectCommand,
                          public IViewCommand,
                          public IKorvelToolsClassCategory,
                          public CComCoClass<CMessageCenterCmd> {
 public:
  CMessageCenterCmd();
  ~CMessageCenterCmd() override;

  KV_DECLARE_REGISTRY_RESOURCEID(kMessageCenterRegistryScript)
  KV_BEGIN_CATEGORY_MAP(CMessageCenterCmd)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;
  HBITMAP create_bitmap(int32_t kind, int32_t sub_id, const GUID* clsid) override;

  // A new message centre view of the selection's first object.
  HRESULT create_Window(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view);
  HRESULT CreateView(IPropertyObjectSet* selection, IUnknown* environment, IUnknown** view) override {
    return create_Window(selection, environment, view);
  }
  const OpenDialogs& Dialogs() const { return dialogs_; }

 protected:
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

 private:
  OpenDialogs dialogs_ = std::make_shared<COpenDialogList>();
};

// The open message centre view of the selection's first object, or null.
ComPtr<IPropertyObjectView> FindMessageCenterView(IPropertyObjectSet* selection, IUnknown* environment);
