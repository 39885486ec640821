// A drag let go where the scripted user says: the target's calls, the
// effect the source learns, and drags that end without a drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/drag_drop.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"

namespace {

// Logs the calls of a drag and chooses its effect by the Ctrl key and the refusal flags. The
// fixture owns the object, so Release only counts, and refs shows how many holds others have on
// it.
class RecordingTarget : public IDropTarget {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT DragEnter(IDataObject*, DWORD keys, POINTL point, DWORD* effect) override {
    calls.push_back("enter");
    last_keys = keys;
    last_point = point;
    if (refuse_enter) return E_INVALIDARG;
    *effect = (keys & MK_CONTROL) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls.push_back("over");
    // Otherwise the effect stays as it came in, which accepts the drag at this point.
    if (refuse_over) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  // With Ctrl it also reports a link, which no test allows, so that the source's result shows
  // whether the effects were filtered.
  HRESULT Drop(IDataObject*, DWORD keys, POINTL, DWORD* effect) override {
    calls.push_back("drop");
    *effect = (keys & MK_CONTROL) ? DROPEFFECT_MOVE | DROPEFFECT_LINK : DROPEFFECT_COPY;
    return S_OK;
  }
  int refs = 0;
  bool refuse_enter = false;
  bool refuse_over = false;
  DWORD last_keys = 0;
  POINTL last_point;
  std::vector<std::string> calls;
};

// A drag needs a data object, but these tests never read it, so it offers no format.
class NoData : public IDataObject {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
};

class DragDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::ResetPromptScript();
    top_ = CreateWindow(nullptr, "top", WS_POPUP, CRect(100, 200, 400, 500), nullptr, 0, DefWindowProc);
    // Placed at (10, 20) in a window at (100, 200), the list starts at (110, 220) on the screen.
    // 2005 is the id by which the scripted answers name it.
    list_ = CreateWindow(nullptr, "list", WS_CHILD, CRect(10, 20, 110, 120), top_, 2005, DefWindowProc);
    ASSERT_EQ(RegisterDragDrop(list_, &target_), S_OK);
  }
  void TearDown() override {
    // Revoked while target_ still exists, because the registration holds a pointer to it.
    RevokeDragDrop(list_);
    DestroyWindow(top_);
    kvui::ResetPromptScript();
  }
  // The text is what the user does: the id of a window, a point in it and perhaps "ctrl" held
  // down, or "Cancel".
  static void Answer(const char* text) { kvui::AddScriptedAnswer({"", std::nullopt, text}); }

  HWND top_ = nullptr;
  HWND list_ = nullptr;
  RecordingTarget target_;
  NoData data_;
};

TEST_F(DragDrop, DropGoesToTheNamedWindowInScreenCoordinatesWithTheKeys) {
  EXPECT_EQ(target_.refs, 1) << "registering holds the target";
  Answer("2005 5 7 ctrl");
  // 99 is no result of a drag here, so an effect that was never written would show.
  DWORD effect = 99;
  EXPECT_EQ(DoDragDrop(&data_, nullptr, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), kDragEndedWithDrop);
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter", "over", "drop"}));
  // The scripted point (5, 7) is relative to the list: 100 + 10 + 5 = 115 and 200 + 20 + 7 = 227.
  EXPECT_EQ(target_.last_point.x, 115);
  EXPECT_EQ(target_.last_point.y, 227);
  EXPECT_TRUE(target_.last_keys & MK_CONTROL);
  // The target reports MOVE | LINK and the source allows COPY | MOVE, which leaves MOVE.
  EXPECT_EQ(effect, DROPEFFECT_MOVE) << "only the allowed effects reach the source";

  Answer("2005 5 7");
  EXPECT_EQ(DoDragDrop(&data_, nullptr, DROPEFFECT_COPY, &effect), kDragEndedWithDrop);
  EXPECT_EQ(effect, DROPEFFECT_COPY);
  EXPECT_FALSE(target_.last_keys & MK_CONTROL);
}

TEST_F(DragDrop, RefusedOrCancelledDragsDropNothing) {
  DWORD effect = 99;
  target_.refuse_enter = true;
  Answer("2005 1 1");
  EXPECT_EQ(DoDragDrop(&data_, nullptr, DROPEFFECT_COPY, &effect), kDragCancelled);
  EXPECT_EQ(effect, DROPEFFECT_NONE);
  // A target that refused the enter was never part of the drag, so it gets no leave.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter"}));

  target_.refuse_enter = false;
  target_.refuse_over = true;
  target_.calls.clear();
  Answer("2005 1 1");
  EXPECT_EQ(DoDragDrop(&data_, nullptr, DROPEFFECT_COPY, &effect), kDragCancelled);
  // This target did accept the enter, so it is told that the drag leaves when the effect at the
  // release point is none.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter", "over", "leave"}));

  target_.calls.clear();
  Answer("Cancel");
  EXPECT_EQ(DoDragDrop(&data_, nullptr, DROPEFFECT_COPY, &effect), kDragCancelled);
  // A window without a target, or no answer at all: a warning, no drop.
  Answer("4711 1 1");
  EXPECT_EQ(DoDragDrop(&data_, nullptr, DROPEFFECT_COPY, &effect), kDragCancelled);
  EXPECT_TRUE(target_.calls.empty());
  int warnings = 0;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) warnings += !r.warning.empty();
  // Only the answer naming 4711 warns; the two refusals and the plain cancel are ordinary endings.
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(DoDragDrop(nullptr, nullptr, DROPEFFECT_COPY, &effect), E_INVALIDARG);
}

TEST_F(DragDrop, AWindowTakesOneTargetUntilRevoked) {
  RecordingTarget other;
  EXPECT_EQ(RegisterDragDrop(list_, &other), DRAGDROP_E_ALREADYREGISTERED);
  // A failed registration must not keep a hold on the target, or the hold would never be given
  // back.
  EXPECT_EQ(other.refs, 0);
  EXPECT_EQ(RevokeDragDrop(list_), S_OK);
  EXPECT_EQ(target_.refs, 0);
  EXPECT_EQ(RevokeDragDrop(list_), DRAGDROP_E_NOTREGISTERED);
  EXPECT_EQ(RegisterDragDrop(nullptr, &other), DRAGDROP_E_INVALIDHWND);
  // Shows that the window is free again, and leaves target_ registered for TearDown to revoke.
  EXPECT_EQ(RegisterDragDrop(list_, &target_), S_OK);
}

}  // namespace
