// The dialog elements the chat windows are built from: the message users
// list with check boxes, the chat log, the input and the splitters around
// them, the session element of one conversation and the tab element that
// holds the conversations; and the progress, edit and icon elements of the
// file dialogs. All run on the user-interface thread and listen to the
// chat's class collections (message users and messages).
#pragma once

#include <memory>
#include <vector>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/container_element.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/framework/image_index.h"
#include "platform/host/host_calls.h"
#include "platform/framework/posts.h"
#include "platform/framework/wrappers.h"
#include "platform/ui/accelerators.h"
#include "platform/ui/list_view.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/splitter.h"
#include "platform/ui/tab_control.h"

class CMessageSessionDlgElem;

// What the session dialog offers the tab element and its pages.
class CITabContainer {
 public:
  // The dialog closes (its last tab went, or "Close" was pressed).
  virtual HRESULT CloseContainer() = 0;
  // A page became active or inactive.
  virtual void PageActivated(CMessageSessionDlgElem* page, bool active) = 0;
  // The index of the tab with that caption, -1 for none.
  virtual int32_t FindTabIndex(const YString& caption) = 0;

 protected:
  ~CITabContainer() = default;
};

// An element around one control: the element's window (with the control
// id) holds the control's window, which fills it. What the control tells
// its parent is offered to the element first (OnControlNotify,
// OnControlCommand) and then goes on to the element's own parent, as the
// control would tell its dialog.
class CControlElem : public CDialogElement {
 public:
  CControlElem(int32_t id, HINSTANCE instance, CSize min_size, CSize normal_size);
  bool CreateElem(HWND parent) override;
  void Show(bool show) override;
  // The control's window, null without one.
  virtual HWND GetControlWindow() const = 0;

 protected:
  virtual bool CreateControl(HWND host) = 0;
  virtual bool OnControlNotify(NMHDR*, LRESULT*) { return false; }
  virtual bool OnControlCommand(int32_t /*id*/, int32_t /*code*/) { return false; }
  virtual void OnContextMenu(CPoint) {}
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  HWND NotifyTarget(HWND hwnd) const;
};

// The message users, each with its picture and a check box ticked for the
// receivers; the users of `receivers` (may be none) start ticked. A ticked
// user who leaves the collection loses his row, and a user of his name who
// comes later (the client's login anew) is ticked in his place.
class CMsgUsersSelectElem : public CControlElem, public TPOPostTarget {
 public:
  CMsgUsersSelectElem(IPropertyObjectSet* receivers, int32_t id);
  ~CMsgUsersSelectElem() override;

  // Ticks exactly the users of the set (none: no one). E_POINTER without
  // the control's window.
  virtual HRESULT SetCheckedUsers(IPropertyObjectSet* users);
  // Inserts the ticked users into the set, from the last row to the
  // first. E_INVALIDARG for no set.
  virtual HRESULT GetCheckedUsers(IPropertyObjectSet* users);
  // The first row whose text is the name (letter case aside), -1 for none.
  virtual int32_t FindUserItem(const YString& name);

  CListCtrl& List() { return list_; }
  HWND GetControlWindow() const override { return list_.GetSafeHwnd(); }
  // The user of a row (null for none).
  IPropertyObject* UserOfItem(int32_t index) const;
  HRESULT ReceivePostC(const TModifyPost& post) override;
  bool AcceptsInput(std::string_view) const override { return false; }

 protected:
  bool CreateControl(HWND host) override;

 private:
  CListCtrl list_;
  ComPtr<IPropertyObjectSet> users_;
  ComPtr<IPropertyObjectSet> receivers_;
  TPropertyObjectEventsImpl users_events_{this};
  void* images_ = nullptr;
  // The names of ticked users who left the collection: a user of that name
  // who comes (back) is ticked.
  std::vector<YString> ticked_gone_;
};

class CMsgProgressElem : public CControlElem {
 public:
  CMsgProgressElem(int32_t id, HINSTANCE instance);
  CProgressCtrl& Bar() { return bar_; }
  HWND GetControlWindow() const override { return bar_.GetSafeHwnd(); }

 protected:
  bool CreateControl(HWND host) override;

 private:
  CProgressCtrl bar_;
};

// A multi-line input; typed text tells the parent EN_CHANGE.
class CMsgEditElem : public CControlElem {
 public:
  CMsgEditElem(int32_t id, HINSTANCE instance);
  CEdit& Edit() { return edit_; }
  HWND GetControlWindow() const override { return edit_.GetSafeHwnd(); }
  bool AcceptsInput(std::string_view) const override { return GetControlWindow() != nullptr; }
  bool PutInput(std::string_view text) override { return edit_.Type(std::string(text)); }

 protected:
  bool CreateControl(HWND host) override;

 private:
  CEdit edit_;
};

class CMsgIconElem : public CControlElem {
 public:
  CMsgIconElem(int32_t id, HINSTANCE instance);
  // Shown at once when the control has a window, else kept for its creation.
  void SetIcon(HICON icon);
  HICON GetIcon() const { return icon_; }
  HWND GetControlWindow() const override { return static_.GetSafeHwnd(); }

 protected:
  bool CreateControl(HWND host) override;

 private:
  CStatic static_;
  HICON icon_ = nullptr;
};

// The chat log of one conversation: the incoming messages of its first
// party (or, with none, those to the local name) and the outgoing ones to
// it, each under its picture, time in italics, sender in bold.
class CMsgRichEditElem : public CControlElem, public TPOPostTarget {
 public:
  CMsgRichEditElem(IPropertyObject* peer, IUnknown* environment, int32_t id, HINSTANCE instance);
  ~CMsgRichEditElem() override;

  // AddMessage for each incoming message in collection order; stops at
  // the first failure; 1 when there was none.
  virtual HRESULT LoadMessages();
  // S_FALSE when the message does not belong here (or is shown already).
  virtual HRESULT AddMessage(IPropertyObject* message);
  virtual HRESULT InsertPicture(IDataObject* picture);
  // With true, the messages shown while the log was hidden become read.
  void MarkShownRead(bool shown);

  CRichEditCtrl& Log() { return log_; }
  HWND GetControlWindow() const override { return log_.GetSafeHwnd(); }
  uint32_t PendingCount() const { return pending_.count(); }
  HRESULT ReceivePostC(const TModifyPost& post) override;

 protected:
  bool CreateControl(HWND host) override;
  void OnContextMenu(CPoint point) override;

 private:
  void Append(const std::string& text, DWORD effects);

  CRichEditCtrl log_;
  ComPtr<IPropertyObject> peer_;
  ComPtr<IPropertyObjectSet> messages_;
  ComPtr<IDataObject> incoming_picture_;
  ComPtr<IDataObject> outgoing_picture_;
  // The local name is asked for at each message: it follows the client's
  // login.
  IUnknown* environment_;
  TPropertyObjectEventsImpl messages_events_{this};
  TComPropertyObjectSet pending_;
};

// The chat log above the input.
class CMsgSplitter : public CKVSplitterWnd {
 public:
  CMsgSplitter(IUnknown* environment, IPropertyObject* peer);
  ~CMsgSplitter() override;
  // The splitter and its two panes under `parent`.
  bool Create(HWND parent, DWORD style, int32_t id);

  virtual HRESULT GetInputText(YString* text);
  virtual HRESULT SetInputText(const YString& text);
  virtual HRESULT SaveLayout();
  void MarkShownRead(bool shown) { log_.MarkShownRead(shown); }
  CMsgRichEditElem& LogElem() { return log_; }
  CMsgEditElem& InputElem() { return input_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  CMsgRichEditElem log_;
  CMsgEditElem input_;
  IUnknown* environment_;
};

// Something that knows the receivers ticked in a conversation.
class CMsgUserSession {
 public:
  virtual HRESULT GetReceivers(IPropertyObjectSet* receivers) = 0;

 protected:
  ~CMsgUserSession() = default;
};

// The chat (log and input) beside the receivers list; the first party
// starts ticked.
class CMsgSplitterElem : public CDialogElement, public CMsgUserSession {
 public:
  CMsgSplitterElem(IUnknown* environment, IPropertyObject* first, IPropertyObject* second, int32_t id);
  ~CMsgSplitterElem() override;
  bool CreateElem(HWND parent) override;
  void DestroyElem() override;

  virtual HRESULT GetInputText(YString* text) { return chat_.GetInputText(text); }
  virtual HRESULT SetInputText(const YString& text) { return chat_.SetInputText(text); }
  virtual HRESULT SaveLayout();
  void MarkShownRead(bool shown) { chat_.MarkShownRead(shown); }
  HRESULT GetReceivers(IPropertyObjectSet* receivers) override { return users_.GetCheckedUsers(receivers); }

  CMsgUsersSelectElem& UsersElem() { return users_; }
  CMsgSplitter& Chat() { return chat_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  class Outer : public CKVSplitterWnd {
   protected:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  };
  IUnknown* environment_;
  ComPtr<IPropertyObject> first_;
  ComPtr<IPropertyObject> second_;
  Outer outer_;
  CMsgUsersSelectElem users_;
  CMsgSplitter chat_;
};

// One conversation: the chat above "Send" and "Close"; Ctrl+Enter sends.
class CMessageSessionDlgElem : public CContainerDialogElem {
 public:
  CMessageSessionDlgElem(CITabContainer* owner, IUnknown* environment, const YString& caption, IPropertyObject* first,
                         IPropertyObject* second, bool flag);
  ~CMessageSessionDlgElem() override;

  virtual HRESULT GetCaption(YString* caption) const;
  virtual HRESULT SaveLayout() { return splitter_->SaveLayout(); }
  virtual HRESULT SetInputText(const YString& text) { return splitter_->SetInputText(text); }

  bool CreateElem(HWND parent) override;
  void Show(bool show) override;
  bool OnCommand(int32_t id, int32_t code) override;
  // The accelerators for a key message meant for this conversation: TRUE
  // when one took it.
  BOOL PreTranslateMessage(MSG* msg) override;
  void UpdateSendButton();
  HRESULT SendMessages();

  const YString& Caption() const { return caption_; }
  IPropertyObject* FirstParty() const { return first_.Get(); }
  IPropertyObject* SecondParty() const { return second_.Get(); }
  CMsgSplitterElem& Splitter() { return *splitter_; }
  CButtonDialogElem& SendButton() { return *send_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  YString caption_;
  CITabContainer* owner_;
  IUnknown* environment_;
  ComPtr<IPropertyObject> first_;
  ComPtr<IPropertyObject> second_;
  CMsgSplitterElem* splitter_;  // owned by the container
  CButtonDialogElem* send_;
  CButtonDialogElem* close_;
  HACCEL accelerators_ = nullptr;
};

// One tab per conversation, each page a session element.
class CMsgTabElem : public CControlElem, public TPOPostTarget {
 public:
  CMsgTabElem(CITabContainer* owner, IUnknown* environment, int32_t id, HINSTANCE instance);
  ~CMsgTabElem() override;
  void DestroyElem() override;

  int32_t AddTab(int32_t picture, CMessageSessionDlgElem* page, bool owned);
  HRESULT SelectTab(int32_t index);
  virtual HRESULT RemoveTab(int32_t index);
  virtual HRESULT PassText(int32_t index, const YString& text);
  virtual HRESULT ShowPage(int32_t index);
  int32_t FindTab(const YString& caption);

  int32_t GetPageCount() const { return static_cast<int32_t>(pages_.size()); }
  CMessageSessionDlgElem* GetPage(int32_t index) const;
  int32_t GetCurrent() const { return current_; }
  CTabCtrl& Tabs() { return tabs_; }
  HWND GetControlWindow() const override { return tabs_.GetSafeHwnd(); }
  HRESULT ReceivePostC(const TModifyPost& post) override;

 protected:
  bool CreateControl(HWND host) override;
  bool OnControlNotify(NMHDR* hdr, LRESULT* result) override;
  void OnContextMenu(CPoint point) override;

 private:
  // The tab control's window: 3024 closes a tab, the pages' commands go to
  // the page that holds their control.
  class TabWindow : public CTabCtrl {
   public:
    explicit TabWindow(CMsgTabElem* owner) : owner_(owner) {}

   protected:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

   private:
    CMsgTabElem* owner_;
  };
  struct Page {
    CMessageSessionDlgElem* page;
    bool owned;
  };
  void LayoutPages();
  void ReleasePages();

  TabWindow tabs_{this};
  std::vector<Page> pages_;
  int32_t current_ = -1;
  void* images_ = nullptr;
  ComPtr<IPropertyObjectSet> users_;
  TPropertyObjectEventsImpl users_events_{this};
  CITabContainer* owner_;
};
