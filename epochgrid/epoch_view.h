// The epoch view of one GPS occupation: a two-pane splitter with the
// epochs on the left and, for the epochs chosen there, the signals of their
// satellites on the right. The view follows the occupation through an
// environment agent (reload, redraw, retitle, close) and the column sets of
// its options object through its posts.
#pragma once

#include <memory>
#include <string>

#include "epochgrid/epoch_lists.h"
#include "platform/framework/context_listener.h"
#include "framework/module/com_object.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/posts.h"
#include "platform/framework/wrappers.h"
#include "platform/host/views/module_view.h"
#include "platform/ui/splitter.h"

namespace epochgrid {

inline constexpr UINT_PTR kSelectionTimer = 1;
inline constexpr UINT kSelectionDelayMs = 100;
inline constexpr char kSplitterSizeKey[] = "Epoch View\\Default Splitter Size";

// The class whose events map carries the occupation's events, and the
// point class of its property 2.
const CLSID& OccupationEventsClass();
const CLSID& PointEventsClass();

class CEpochSplitter : public CKVSplitterWnd, public TContextListener {
 public:
  CEpochSplitter();
  ~CEpochSplitter() override;

  void SetEnvironment(IUnknown* environment) { environment_ = environment; }
  void SetOccupation(IPropertyObject* occupation) { occupation_ = TComPropertyObject(occupation); }
  void SetPanes(CEpochListCtrl* epochs, CEpochContentsListCtrl* contents);
  // The list in pane (0, 0) and in pane (0, 1); null when the pane holds
  // another window.
  CEpochListCtrl* GetEpochList() const;
  CEpochContentsListCtrl* GetContentsList() const;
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
  CEpochListCtrl* epochs_ = nullptr;
  CEpochContentsListCtrl* contents_ = nullptr;
};

class CEpochGrid : public CComObjectRoot,
                   public IPropertyObjectViewImpl,
                   public IPropertyObjectSelectionSource,
                   public TPOPostTarget {
 public:
  CEpochGrid();
  ~CEpochGrid() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectView)) {
      *ppv = static_cast<IPropertyObjectView*>(this);
    } else if (iid == IID_OF(IPropertyObjectSelectionSource)) {
      *ppv = static_cast<IPropertyObjectSelectionSource*>(this);
    } else {
      *ppv = nullptr;
    }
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
