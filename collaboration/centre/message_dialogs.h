// The modeless dialogs of the message centre: the chat session dialog (one
// tab per conversation), the send-files dialog and the sending dialog that
// hands one receiver's files to the remote server's connection. Each is in
// the message centre command's list of open dialogs while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "collaboration/centre/chat_elements.h"
#include "platform/dialogs/element_dialog.h"
#include "platform/dialogs/list_box_element.h"
#include "platform/framework/posts.h"

#include "collaboration/centre/transfer_channel.h"

class CModelessDialog;

// The dialogs the message centre opened that are still alive, in the order
// they were made; the command's, handed to every dialog it opens.
class COpenDialogList {
 public:
  void Add(CModelessDialog* dialog);
  void Remove(CModelessDialog* dialog);
  const std::vector<CModelessDialog*>& Dialogs() const { return dialogs_; }
  // The command goes: every listed dialog loses its window, in list order
  // (the dialogs that delete themselves go with it).
  void CloseAll();

 private:
  std::vector<CModelessDialog*> dialogs_;
};
using OpenDialogs = std::shared_ptr<COpenDialogList>;

// An element dialog shown without a modal loop. One that deletes itself
// does so after its window is gone, from the thread's queue.
class CModelessDialog : public CElementDialog {
 public:
  CModelessDialog(HWND parent, YString caption, OpenDialogs list, bool deletes_itself);
  ~CModelessDialog() override;
  // The dialog's window goes (and, for one that deletes itself, the dialog).
  void Close();
  // As Close, and a dialog that deletes itself is deleted at once (its
  // owner goes and cannot wait for the loop).
  void CloseNow();
  bool DeletesItself() const { return deletes_itself_; }

 protected:
  virtual void OnDestroy() {}
  virtual void OnTimer(UINT_PTR) {}
  virtual LRESULT OnNotify(NMHDR*) { return 0; }
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  OpenDialogs list_;

 private:
  bool deletes_itself_;
  bool closing_ = false;
};

class CMessageSessionDlg : public CModelessDialog, public CITabContainer, public TPOPostTarget {
 public:
  CMessageSessionDlg(OpenDialogs list, IUnknown* environment, HWND parent);
  ~CMessageSessionDlg() override;

  // Finds or adds the tab of the conversation; S_OK with its index.
  virtual HRESULT OpenTab(IPropertyObject* first, IPropertyObject* second, bool activate, int32_t* index);
  // S_FALSE when no tab has that caption.
  virtual HRESULT CloseTab(const YString& caption);
  virtual HRESULT PassToTab(int32_t index, const YString& text);

  HRESULT CloseContainer() override;
  void PageActivated(CMessageSessionDlgElem* page, bool active) override;
  int32_t FindTabIndex(const YString& caption) override { return tabs_->FindTab(caption); }
  HRESULT ReceivePostC(const TModifyPost& post) override;

  CMsgTabElem& Tabs() { return *tabs_; }
  // The project environment the dialog works for: that of a message centre
  // that uses it. When that centre goes and others stay, the dialog works
  // for one of theirs.
  IUnknown* Environment() const { return environment_; }
  void SetEnvironment(IUnknown* environment);
  // The name this station chats under, as it is now (a client's follows
  // its login).
  YString LocalName() const;

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;

 private:
  IUnknown* environment_;
  // Every environment the dialog worked for, held: its conversations keep
  // the one they were opened in.
  std::vector<ComPtr<IUnknown>> environments_;
  ComPtr<IPropertyObjectSet> users_;
  ComPtr<IPropertyObjectSet> messages_;
  TPropertyObjectEventsImpl messages_events_{this};
  CMsgTabElem* tabs_;  // owned by the dialog's container
};

class CMsgSendFilesDlg : public CModelessDialog {
 public:
  CMsgSendFilesDlg(IUnknown* environment, OpenDialogs list, HWND parent, IPropertyObjectSet* receivers,
                   IPropertyObjectSet* files);

  // Null where this job sends no files (no remote server serves it): the
  // dialog then offers no receiver and says why.
  CMsgUsersSelectElem* Receivers() { return users_; }
  CMsgEditElem& Description() { return *description_; }
  CButtonDialogElem& SendButton() { return *send_; }
  const YString& CountText() const { return count_text_; }
  const YString& SizeText() const { return size_text_; }
  // "Send": one sending dialog per ticked receiver, then the dialog ends.
  HRESULT Send();

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;
  bool OnCommand(int32_t id, int32_t code) override;
  LRESULT OnNotify(NMHDR* hdr) override;

 private:
  void UpdateSendButton();

  // Held: its sending dialogs may outlive the project it was opened in.
  ComPtr<IUnknown> environment_;
  TComPropertyObjectSet receivers_;
  ComPtr<IPropertyObjectSet> files_;
  CMsgUsersSelectElem* users_ = nullptr;
  CMsgEditElem* description_;
  CButtonDialogElem* send_;
  YString count_text_;
  YString size_text_;
};

class CMsgSendingFilesDlg : public CModelessDialog, public TPOPostTarget {
 public:
  CMsgSendingFilesDlg(IUnknown* environment, OpenDialogs list, HWND parent, IPropertyObject* receiver,
                      IPropertyObjectSet* files, const YString& description);
  ~CMsgSendingFilesDlg() override;

  bool IsFinished() const { return finished_; }
  int32_t CurrentIndex() const { return current_; }
  const std::vector<GUID>& TransferIds() const { return transfers_; }
  YString StatusText() const { return status_->GetName(); }
  YString FileText() const { return file_->GetName(); }
  YString TransferredText() const { return transferred_->GetName(); }
  YString ButtonText() const { return cancel_->GetName(); }
  // The list of the files that ended, as it shows them: "PATH: sent", or
  // "PATH: not sent: WHY", in the order they ended.
  std::vector<YString> EndedFiles() const;
  CMsgProgressElem& CurrentBar() { return *current_bar_; }
  CMsgProgressElem& AllBar() { return *all_bar_; }
  CMsgIconElem& Icon() { return *icon_; }
  HRESULT ReceivePostC(const TModifyPost& post) override;

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  bool MoveNext();
  // The current file ended: the list of ended files says so, with why when
  // it was not sent, and the dialog moves on to the next.
  void EndCurrent(bool sent, const YString& why);
  // The current file will not be sent: the status says why, and the
  // dialog goes on with the next file.
  void GiveUpCurrent(const YString& why);
  YString CurrentPath() const;
  void ShowReceiverPicture();
  void SetText(CDialogElement* text, const YString& value);
  // The server's connection, looked up at each use: the dialog belongs to
  // the message centre command, which every project shares, while the
  // connection goes when its project closes. Null when there is none.
  std::unique_ptr<centre::TTransferChannel> Connection() const;
  // Nothing can be sent: the dialog says so and offers only "Close".
  void ShowNotConnected();

  // Held: the dialog asks it for the connection for as long as it lives.
  ComPtr<IUnknown> environment_;
  ComPtr<IPropertyObjectSet> files_;
  ComPtr<IPropertyObject> receiver_;
  TComPropertyObjectSet receiver_set_;
  TPropertyObjectEventsImpl receiver_events_{this};
  YString description_;
  std::vector<GUID> transfers_;
  // Why the connection offered a file not at all (empty: it gave a
  // transfer), by file.
  std::vector<std::string> refusals_;
  int32_t current_ = -1;
  bool finished_ = false;
  CMsgIconElem* icon_;
  CStaticDialogElem* status_;
  CStaticDialogElem* file_;
  CStaticDialogElem* transferred_;
  CMsgProgressElem* current_bar_;
  CMsgProgressElem* all_bar_;
  CButtonDialogElem* cancel_;
  CListBoxDialogElem* ended_;
  void* images_ = nullptr;
  HICON icon_handle_ = nullptr;
};
