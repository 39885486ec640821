#include "platform/webview/page_frame_element.h"

#include <utility>

#include "platform/ui/window.h"
#include "platform/ui/winmisc.h"

namespace kvweb {

// The frame's window: its element hears first when the window goes (still
// a window then), and may be let go right there, frame and all, so nothing
// of the frame is touched after that.
class CPageFrameElem::TFrame final : public CSimpleFrameWnd {
 public:
  explicit TFrame(WindowGone gone) : CSimpleFrameWnd(false), gone_(std::move(gone)) {}
  ~TFrame() override { *alive_ = false; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_DESTROY && gone_) {
      const std::shared_ptr<bool> alive = alive_;
      const WindowGone gone = std::move(gone_);
      gone_ = nullptr;
      gone(hwnd);
      if (!*alive) return 0;
    }
    return CSimpleFrameWnd::WindowProc(hwnd, msg, wparam, lparam);
  }

 private:
  WindowGone gone_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

CPageFrameElem::CPageFrameElem(YString name, CSize min_size, CSize normal_size, int32_t control_id,
                               HINSTANCE instance)
    : CWindowDialogElem(nullptr, std::move(name), min_size, normal_size, control_id, instance) {}

CPageFrameElem::~CPageFrameElem() { DestroyFrame(); }

HWND CPageFrameElem::GetWindow(bool only_existing) const {
  HWND window = Frame();
  if (only_existing && (window == nullptr || !IsWindow(window))) return nullptr;
  return window;
}

HWND CPageFrameElem::Frame() const { return frame_ ? frame_->GetSafeHwnd() : nullptr; }

bool CPageFrameElem::CreateFrame(HWND parent, const char* title, const CRect& rect) {
  if (Frame() != nullptr && IsWindow(Frame())) return false;
  // A frame is made for each window: the one before went with its window.
  frame_ = std::make_unique<TFrame>([this](HWND window) { OnFrameDestroyed(window); });
  if (!frame_->Create(nullptr, title, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect, parent, GetCtrlId())) {
    frame_.reset();
    return false;
  }
  SetWindow(frame_->GetSafeHwnd());
  return true;
}

void CPageFrameElem::DestroyElem() {
  ReleasePage();
  DestroyFrame();
}

void CPageFrameElem::DestroyFrame() {
  HWND window = Frame();
  if (window != nullptr && IsWindow(window)) DestroyWindow(window);
  SetWindow(nullptr);
}

void CPageFrameElem::SetWindowGone(WindowGone gone) { window_gone_ = std::move(gone); }

// However the window goes (the element lets it go, or the host closes the
// window around it), the element hears first, then whoever holds it.
void CPageFrameElem::OnFrameDestroyed(HWND window) {
  OnFrameGone(window);
  const WindowGone gone = std::move(window_gone_);
  window_gone_ = nullptr;
  if (gone) gone(window);
}

}  // namespace kvweb
