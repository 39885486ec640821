// The list of the chat messages exchanged with a set of message users: the
// time, sender, receiver and text of each, with opening, saving, printing,
// deleting and copying them, answering or forwarding one in the session
// dialog, and finding messages by their text.
#pragma once

#include <functional>

#include "platform/dialogs/prop_obj_set_list_window.h"
#include "platform/dialogs/window_element.h"
#include "platform/framework/yqcom.h"

// The module's session dialog as the history reaches it (the message
// centre installs it with its first users list, where the dialog lives):
// a conversation with a message user, or a forwarding conversation whose
// input gets a text. Each answers S_OK when the dialog was shown, and
// E_UNEXPECTED when no message centre is open to hold it.
struct TMessageSessionOpener {
  std::function<HRESULT(IPropertyObject* first_party)> open_conversation;
  std::function<HRESULT(const YString& text)> forward;
};
void SetMessageSessionOpener(TMessageSessionOpener opener);
const TMessageSessionOpener& GetMessageSessionOpener();

// Menu commands of the history list.
enum : int32_t {
  kHistoryOpen = 10011,
  kHistorySave = 10013,
  kHistoryReply = 10014,
  kHistoryForward = 10015,
  kHistoryFind = 10016,
  kHistorySelectAll = 10017,
};

class CHistoryListElem;

// The list window of the element: five columns (time, sender, receiver,
// text, sent), the element's filter and menu.
class THistoryListWindow : public TPropObjSetListWindow {
 public:
  explicit THistoryListWindow(CHistoryListElem& owner) : owner_(owner) {}
  int32_t GetColumnCount(bool all) override;
  int32_t ColumnToPropertyId(int32_t column) override;
  uint32_t get_extra_value_flags(int32_t id) override;
  bool Filter(IPropertyObject* message) override;
  // "Sent" shows the sent flag once it is set, "No: " and the reason of a
  // message given up, and nothing while a message may still go.
  std::string CellText(IPropertyObject* message, int32_t column) override;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  CHistoryListElem& owner_;
};

class CHistoryListElem : public CWindowDialogElem {
 public:
  static constexpr DWORD kListStyle = 0x50010089;

  CHistoryListElem(IUnknown* environment, IPropertyObjectSet* users, int32_t unused, int32_t id,
                   HINSTANCE instance);
  ~CHistoryListElem() override;

  THistoryListWindow& List() { return list_; }
  IPropertyObjectSet* GetUsers() const { return users_.Get(); }

  HWND GetWindow(bool only_existing = false) const override;
  bool CreateElem(HWND parent) override;
  void DestroyElem() override;
  bool IsClassOf(std::string_view class_name) const override;

  // Passes messages to or from one of the users (exact names).
  bool Filter(IPropertyObject* message) const;

  virtual HRESULT OpenMessages(IPropertyObjectSet* messages);
  // S_FALSE when the file prompt is cancelled.
  virtual HRESULT SaveMessages(IPropertyObjectSet* messages);
  HRESULT Reply();
  HRESULT Forward();
  HRESULT Find();
  HRESULT SelectAll();

  // The element's commands and menu; true when handled.
  bool OnListCommand(int32_t id);
  void ShowContextMenu(int32_t x, int32_t y);
  void OnDoubleClick();

 private:
  ComPtr<IPropertyObject> FirstSelected();

  ComPtr<IUnknown> environment_;
  int32_t control_id_;
  ComPtr<IPropertyObjectSet> users_;
  THistoryListWindow list_;
};

// One history record: time, direction, sender and receiver separated by
// tabs, CR LF, a tab, the text, CR LF.
YString HistoryRecord(IPropertyObject* message);
