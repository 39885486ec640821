// The epoch view of one GPS occupation: a two-pane splitter with the
// epochs on the left and, for the epochs chosen there, the signals of their
// satellites on the right. The view follows the occupation through an
// environment agent (reload, redraw, retitle, close) and the column sets of
// its options object through its posts.
#pragma once

#include <memory>
#include <string>

#include "epochgrid/epoch_lists.h"
#include "epochgrid/shims/view_support.h"
#include "platform/framework/context_listener.h"
#include "framework/module/com_object.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/posts.h"
#include "platform/framework/wrappers.h"

namespace epochgrid {

inline constexpr UINT_PTR kSelectionTimer = 1;
inline constexpr UINT kSelectionDelayMs = 100;
inline constexpr int32_t kPaneFirst = 0xE900;
inline constexpr char kSplitterSizeKey[] = "Epoch View\\Default Splitter Size";

// The class whose events map carries the occupation's events, and the
// point class of its property 2.
const CLSID& OccupationEventsClass();
const CLSID& PointEventsClass();

class CEpochSplitter : public IWindowHandler, public TContextListener {
 public:
  CEpochSplitter();
  virtual ~CEpochSplitter();

  void SetEnvironment(IUnknown* environment) { environment_ = environment; }
  void SetOccupation(IPropertyObject* occupation) { occupation_ = TComPropertyObject(occupation); }
  void SetSplitterSize(std::unique_ptr<CKVSplitterSizeImpl> size) { size_ = std::move(size); }
  // A static splitter of one row and two columns on `parent`.
  bool CreateStatic(HWND parent, DWORD style, int32_t id);
  void SetPanes(CEpochListCtrl* epochs, CEpochContentsListCtrl* contents);
  HWND GetSafeHwnd() const { return hwnd_; }
  CEpochListCtrl* GetEpochList() const { return epochs_; }
  CEpochContentsListCtrl* GetContentsList() const { return contents_; }
  // The width of the left pane; it is stored when the splitter goes.
  int32_t GetPaneWidth() const { return pane_width_; }
  void SetPaneWidth(int32_t width) { pane_width_ = width; }
  bool IsTimerPending() const { return timer_pending_; }

  void ReloadEpochs(bool with_columns);
  void UpdateTitle();
  std::string Title() const;
  // The frame the view lives in (the splitter's parent), null when none;
  // never the host's main window, which an event of the occupation must
  // not close.
  HWND ParentFrame() const;

  HRESULT OnContextClosed(POExecutionContext* ctx) override;

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnSelectionTimer();
  void StartSelectionTimer();

  bool timer_pending_ = false;
  TComPropertyObject occupation_;
  ComPtr<IEnvironmentAgentImpl> agent_;
  ComPtr<IUnknown> environment_;
  std::unique_ptr<CKVSplitterSizeImpl> size_;
  HWND hwnd_ = nullptr;
  CEpochListCtrl* epochs_ = nullptr;
  CEpochContentsListCtrl* contents_ = nullptr;
  int32_t pane_width_ = 0;
};

class CEpochGrid : public CComObjectRoot, public IPropertyObjectSelectionSource, public TPOPostTarget {
 public:
  CEpochGrid();
  ~CEpochGrid() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    *ppv = iid == IID_IUnknown || iid == IID_OF(IPropertyObjectSelectionSource)
               ? static_cast<IPropertyObjectSelectionSource*>(this)
               : nullptr;
    return *ppv != nullptr ? S_OK : E_NOINTERFACE;
  }

  // The splitter goes on `parent`, by default the host's window for the
  // environment (the host moves it into a frame of its own).
  HRESULT Init(IPropertyObject* occupation, IPropertyObject* options, IUnknown* environment, HWND parent = nullptr);
  // Destroys the view's windows (the host's frame closing).
  void Close();

  CEpochSplitter& Splitter() { return splitter_; }
  CEpochListCtrl* EpochList() const { return epoch_list_.get(); }
  CEpochContentsListCtrl* ContentsList() const { return contents_list_.get(); }

  // The view keeps no selection of its own.
  HRESULT GetSelection(IPropertyObjectSet** out) override { return out == nullptr ? E_POINTER : E_NOTIMPL; }
  HRESULT UpdateSelection(IUnknown*, IPropertyObjectSet*, int32_t, uint32_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT UpdateSelectionByFilter(IUnknown*, IObjectFilter*, int32_t, uint32_t, uint32_t) override {
    return E_NOTIMPL;
  }
  HRESULT SetSelectionTarget(IPropertyObjectSet*) override { return E_NOTIMPL; }
  HRESULT SetObjectFilter(IObjectFilter*) override { return E_NOTIMPL; }

  HRESULT ReceivePost(const TModifyPost& post) override;

 private:
  CEpochSplitter splitter_;
  std::unique_ptr<CEpochListCtrl> epoch_list_;
  std::unique_ptr<CEpochContentsListCtrl> contents_list_;
  TComPropertyObject options_;
  TPropertyObjectEventsImpl options_events_;
};

}  // namespace epochgrid
