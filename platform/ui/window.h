// Headless windows: a handle, a procedure, a few stored attributes and a
// place in a parent/child tree. Nothing is drawn. A window belongs to the
// thread that created it: its procedure only ever runs on that thread.
#pragma once

#include <vector>

#include "platform/ui/ui_types.h"

// Registers a window class by name for CreateWindow without a procedure.
// FALSE with ERROR_CLASS_ALREADY_EXISTS when the name is taken.
BOOL RegisterClass(const char* class_name, WNDPROC proc);
BOOL UnregisterClass(const char* class_name);

// Creates a window of a registered class. WM_CREATE is delivered before the
// call returns; a procedure answering -1 to it makes the creation fail.
HWND CreateWindow(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                  int32_t id);
// Creates a window whose procedure is given directly; the class name only
// serves FindWindow and may be null.
HWND CreateWindow(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                  int32_t id, WNDPROC proc);
HWND CreateWindow(const char* class_name, const char* title, DWORD style, const CRect& rect, HWND parent,
                  int32_t id, IWindowHandler* handler);

// Destroys the window and its children, children first: each gets WM_DESTROY
// while it still exists, then its timers and queued messages go. Only the
// owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

// The first window, in creation order, whose class and title match; a null
// argument matches any. Child windows are found too: the callers of this
// system look up hidden child windows by title.
HWND FindWindow(const char* class_name, const char* title);

// WM_CLOSE destroys the window. WM_SETICON keeps the icon (lparam; wparam
// ICON_SMALL or ICON_BIG) and answers the one it replaces, WM_GETICON
// answers it; the icons stay their giver's to free. Every other message
// answers 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

HWND GetParent(HWND hwnd);
// Moves the window under another parent (null: a top-level window); its
// rectangle stays as given, now relative to the new parent. Answers the
// parent before; null with ERROR_INVALID_PARAMETER when the new parent is
// the window itself or one of its descendants, ERROR_INVALID_WINDOW_HANDLE
// for an unknown window.
HWND SetParent(HWND hwnd, HWND new_parent);
int32_t GetDlgCtrlID(HWND hwnd);
BOOL SetWindowText(HWND hwnd, const char* text);
// Copies at most `max_count - 1` bytes and a terminating zero; answers the
// number of bytes copied.
int32_t GetWindowText(HWND hwnd, char* buffer, int32_t max_count);
// The text's length in bytes, without the terminating zero; 0 for none.
int32_t GetWindowTextLength(HWND hwnd);

// Coordinates: a top-level window's rectangle is in screen coordinates, a
// child's in its parent's client coordinates, and a window's client area is
// its whole rectangle (no frame or caption is drawn), so its client origin
// is its top-left corner. GetWindowRect answers the rectangle as it was
// given (for a child, relative to its parent); ClientToScreen and
// ScreenToClient convert along the chain of parents.
BOOL GetWindowRect(HWND hwnd, CRect* rect);
BOOL ClientToScreen(HWND hwnd, CPoint* point);
BOOL ScreenToClient(HWND hwnd, CPoint* point);
// The insert-after window is accepted and ignored: there is no z-order.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
// Answers whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int cmd);
// Visible only when the window and all its ancestors are.
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);

// A window's direct children, topmost first. There is no z-order beyond
// creation: the first child created is the topmost, as with the controls
// of a dialog. Empty for an unknown window.
std::vector<HWND> GetChildWindows(HWND parent);

constexpr UINT CWP_ALL = 0x0000;
constexpr UINT CWP_SKIPINVISIBLE = 0x0001;
// The topmost child whose rectangle holds the point (client coordinates of
// `parent`); `parent` itself when no child does; null when the point lies
// outside `parent`'s client area or `parent` is unknown. CWP_SKIPINVISIBLE
// passes over children that are hidden themselves.
HWND ChildWindowFromPointEx(HWND parent, CPoint point, UINT flags);

// Keyboard focus, one per thread. SetFocus answers the window that had the
// focus before (null when none); a null window takes the focus away. A
// window of another thread cannot take this thread's focus
// (ERROR_ACCESS_DENIED, null answered). A destroyed window loses the focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// The main window of the calling thread, the one the class library puts
// dialogs and message boxes over. The host sets the application's main
// window once; a thread may set its own, and a thread that has none (a
// worker) gets the application's. A destroyed main window answers null.
HWND GetMainWindow();
void SetMainWindow(HWND hwnd);     // the calling thread's
void SetAppMainWindow(HWND hwnd);  // the application's, for every thread

// The only z-order kept: the top-level window brought in front last (for a
// child, its top-level ancestor). GetForegroundWindow answers it while it
// lives, else null.
BOOL BringWindowToTop(HWND hwnd);
HWND GetForegroundWindow();
