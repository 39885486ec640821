// Small common controls without a screen: a progress bar, a static control
// showing an icon, and a plain (multi-line) edit. Each keeps what a real
// control keeps and answers the messages of the same names, so code that
// sends them works; the operations are methods too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/control_styles.h"

// Progress bar.
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr UINT PBM_GETPOS = WM_USER + 8;

class CProgressCtrl : public IWindowHandler {
 public:
  CProgressCtrl() = default;
  virtual ~CProgressCtrl();
  CProgressCtrl(const CProgressCtrl&) = delete;
  CProgressCtrl& operator=(const CProgressCtrl&) = delete;

  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  // The range is kept whether or not the window exists; a position is
  // held inside it. Answers the previous position.
  void SetRange32(int32_t lower, int32_t upper);
  void GetRange(int32_t& lower, int32_t& upper) const {
    lower = lower_;
    upper = upper_;
  }
  int32_t SetPos(int32_t pos);
  int32_t GetPos() const { return pos_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  HWND hwnd_ = nullptr;
  int32_t lower_ = 0;
  int32_t upper_ = 100;
  int32_t pos_ = 0;
};

// Static control styles and icon messages. An icon is an opaque handle of
// the drawing library (platform/gdi), only kept here.
struct HICON__;
using HICON = HICON__*;
constexpr DWORD SS_ICON = 0x00000003;
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

class CStatic : public IWindowHandler {
 public:
  CStatic() = default;
  virtual ~CStatic();
  CStatic(const CStatic&) = delete;
  CStatic& operator=(const CStatic&) = delete;

  BOOL Create(const char* text, DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  // Answers the icon shown before; the control never owns an icon.
  HICON SetIcon(HICON icon);
  HICON GetIcon() const { return icon_; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
};

// Edit control styles and notifications (WM_COMMAND codes).
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_WANTRETURN = 0x1000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr int32_t EN_CHANGE = 0x0300;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;

// The text is the window's text. Every change of it, in code or typed,
// tells the parent EN_CHANGE (WM_COMMAND with the control id).
class CEdit : public IWindowHandler {
 public:
  CEdit() = default;
  virtual ~CEdit();
  CEdit(const CEdit&) = delete;
  CEdit& operator=(const CEdit&) = delete;

  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  DWORD GetStyle() const { return style_; }
  void ModifyStyleEx(DWORD remove, DWORD add) { ex_style_ = (ex_style_ & ~remove) | add; }
  DWORD GetExStyle() const { return ex_style_; }
  // Empty without a window.
  std::string GetText() const;
  // FALSE without a window.
  BOOL SetText(const std::string& text);
  // What a user typing would do: the text changes and the parent hears.
  bool Type(const std::string& text) { return SetText(text) != 0; }

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  DWORD ex_style_ = 0;
  int32_t id_ = 0;
};
