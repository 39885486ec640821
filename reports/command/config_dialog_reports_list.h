// The reports list of the report configuration dialog: a list-view control
// of the report names (in-place renaming, one entry selected) inside a
// frame window of its own, placed among the dialog's elements as one
// element with control id 1008. What the list tells its parent goes to the
// dialog's handler.
//
// Scripted answers: "#1008=New name" renames the selected entry (starting
// the edit when none runs, then ending it with the text), "select
// #1008=Name" selects the entry of that name (ignoring case),
// "double-click #1008=Name" selects it and activates it.
#pragma once

#include <functional>

#include "platform/dialogs/window_element.h"
#include "platform/ui/list_view.h"
#include "platform/ui/winmisc.h"

// The list-view control of the reports, with its context help: a help hit
// test answers the entry under the point plus 1 (0 for none).
class CReportsListWindow : public CListCtrl {
 public:
  static constexpr DWORD kStyle = 0x5003024F;  // LVS_LIST | LVS_SINGLESEL | ... | WS_CHILD
  static constexpr uint32_t kEntryHelpId = 1011;

  explicit CReportsListWindow(HINSTANCE instance) : instance_(instance) {}
  // Creates the control with kStyle, then adds a sunken client edge and
  // LVS_AUTOARRANGE, as the control does on creation.
  BOOL CreateList(const CRect& rect, HWND parent, int32_t id);

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  HINSTANCE instance_;
};

class CReportsListElem : public CWindowDialogElem {
 public:
  // Receives the list's notifications; its answer is the list's.
  using NotifyHandler = std::function<LRESULT(NMHDR*)>;

  CReportsListElem(NotifyHandler handler, YString name, CSize min_size, CSize normal_size, int32_t id,
                   HINSTANCE instance);
  ~CReportsListElem() override;

  CReportsListWindow& List() { return list_; }
  // The selected entry, -1 when none is.
  int32_t GetSelectedEntry() const { return list_.GetNextItem(-1, LVNI_SELECTED); }
  // Selects and focuses an entry (-1: none).
  void SelectEntry(int32_t index);

  // Makes the frame window under `parent` and the list inside it.
  bool CreateElem(HWND parent) override;
  void DestroyElem() override;
  HWND GetWindow(bool only_existing = false) const override;

  bool AcceptsInput(std::string_view text) const override;
  bool PutInput(std::string_view text) override;
  bool AcceptsPick(std::string_view text) const override;
  bool Pick(std::string_view text, bool double_click) override;
  bool IsClassOf(std::string_view class_name) const override;

 private:
  // The frame hands what the list tells it to the element's handler.
  class Frame : public CSimpleFrameWnd {
   public:
    explicit Frame(CReportsListElem* owner) : CSimpleFrameWnd(false), owner_(owner) {}

   protected:
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

   private:
    CReportsListElem* owner_;
  };
  int32_t FindEntry(std::string_view text) const;

  NotifyHandler handler_;
  Frame frame_{this};
  CReportsListWindow list_;
};
