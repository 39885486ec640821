// A dialog element whose window is a plain frame for a web page: the frame
// is a child of the window the element is placed in and carries the
// element's control id; the module's element makes its page in it once the
// frame is there, and the page goes with the frame. Whoever holds the
// element hears once when the frame's window goes (it is still a window
// then) and may let the element go right there.
#pragma once

#include <functional>
#include <memory>

#include "platform/dialogs/window_element.h"

namespace kvweb {

class CPageFrameElem : public CWindowDialogElem {
 public:
  // Told while the frame's window is being destroyed; the one told may let
  // the element go.
  using WindowGone = std::function<void(HWND window)>;

  CPageFrameElem(YString name, CSize min_size, CSize normal_size, int32_t control_id, HINSTANCE instance);
  ~CPageFrameElem() override;
  CPageFrameElem(const CPageFrameElem&) = delete;
  CPageFrameElem& operator=(const CPageFrameElem&) = delete;

  // The frame; with `only_existing`, null unless it is a window now.
  HWND GetWindow(bool only_existing = false) const override;
  // Lets the page go (ReleasePage), then the frame's window.
  void DestroyElem() override;

  void SetWindowGone(WindowGone gone);

 protected:
  // Makes the frame in `parent`, titled `title`; false when it cannot be
  // made (it exists already, or `parent` is no window).
  bool CreateFrame(HWND parent, const char* title, const CRect& rect);
  // Lets the frame's window go (those told of it hear) and leaves the
  // element without a window.
  void DestroyFrame();
  HWND Frame() const;
  // Called as the frame's window goes, before whoever holds the element
  // hears of it.
  virtual void OnFrameGone(HWND) {}
  // Lets go of what the page holds; the frame is still there.
  virtual void ReleasePage() {}

 private:
  class TFrame;
  void OnFrameDestroyed(HWND window);

  std::unique_ptr<TFrame> frame_;
  WindowGone window_gone_;
};

}  // namespace kvweb
