// A host view of one job: a frame window (which the user may minimise)
// holding the view window, headless, 640 × 480 pixels when opened. The view
// paints its picture into a surface of its window's size when it opens and
// whenever it receives WM_COMMAND 321 (its "redraw" command, sent after the
// window's size or state changed); its data object pictures the window at
// its size at that moment.
#pragma once

#include <cairo.h>

#include "platform/framework/com_object.h"
#include "platform/host/views/property_object_view.h"
#include "platform/host/views/view_painter.h"

namespace kv::views {

inline constexpr int32_t kDefaultViewWidth = 640;
inline constexpr int32_t kDefaultViewHeight = 480;
// The command that makes a view paint itself again at its present size.
inline constexpr WPARAM kRedrawCommand = 321;

class THostView : public TComObjectRoot, public IPropertyObjectView, public IWindowHandler {
 public:
  THostView(IPropertyObject* job, ViewKind kind, const CLSID& clsid);
  virtual ~THostView();
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  // Makes the frame (a child of `parent` when given) and the view window on
  // the calling thread, and paints. False when a window cannot be made.
  bool Open(HWND parent);
  // Destroys both windows; the view answers no window from then on.
  void Close();

  HRESULT get_Window(HWND* out) override;
  HRESULT SaveToDataObject(IDataObject** out) override;

  IPropertyObject* Job() const { return job_.Get(); }
  const CLSID& ViewClass() const { return clsid_; }
  HWND Frame() const { return frame_; }
  // How often the view painted itself, and at which size last.
  int32_t PaintCount() const { return paint_count_; }
  CSize PaintedSize() const;
  static THostView* From(IPropertyObjectView* view);

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  class FrameHandler : public IWindowHandler {
   public:
    explicit FrameHandler(THostView* view) : view_(view) {}
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

   private:
    THostView* view_;
  };

  CSize WindowSize() const;
  void Paint();

  ComPtr<IPropertyObject> job_;
  ViewKind kind_;
  CLSID clsid_;
  FrameHandler frame_handler_{this};
  HWND frame_ = nullptr;
  HWND window_ = nullptr;
  cairo_surface_t* painted_ = nullptr;
  int32_t paint_count_ = 0;
};

// The open views of this process (the host's user-interface thread's).
// Find answers a view add-referenced, or null.
ComPtr<IPropertyObjectView> FindOpenView(IPropertyObject* object, REFCLSID view_clsid);
// Opens the view of that class on the object, or closes the open one:
// S_OK either way; a failure when the view cannot be made.
HRESULT ToggleView(IPropertyObject* object, REFCLSID view_clsid, ViewKind kind, HWND parent);
// Closes every open view (the host's shutdown, and tests).
void CloseAllViews();

}  // namespace kv::views
