// Custom drawing of common controls (NM_CUSTOMDRAW) without a screen: the
// control runs the drawing stages against a drawing context that records
// each fill and text, so tests read what a paint would have put on the
// screen. Stage and answer values are those of the window library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/notify.h"

using COLORREF = uint32_t;  // 0x00BBGGRR, as platform/gdi's RGB makes it

// System colour indexes and the colours of the classic scheme they answer.
constexpr int32_t COLOR_WINDOW = 5;
constexpr int32_t COLOR_WINDOWTEXT = 8;
constexpr int32_t COLOR_HIGHLIGHT = 13;
constexpr int32_t COLOR_HIGHLIGHTTEXT = 14;
constexpr int32_t COLOR_BTNFACE = 15;
constexpr int32_t COLOR_GRAYTEXT = 17;
COLORREF GetSysColor(int32_t index);

// DrawText flags.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// A drawing context. Text is measured in a fixed-pitch font of
// kCharWidth x kCharHeight pixels, so margins and extents are predictable.
class CDC {
 public:
  static constexpr int32_t kCharWidth = 6;
  static constexpr int32_t kCharHeight = 13;

  virtual ~CDC() = default;
  virtual void FillRect(const CRect& rect, COLORREF colour) = 0;
  // Answers the colour set before.
  virtual COLORREF SetTextColor(COLORREF colour) = 0;
  virtual COLORREF GetTextColor() const = 0;
  virtual void DrawText(const std::string& text, const CRect& rect, UINT format) = 0;
  CSize GetTextExtent(const std::string& text) const {
    return CSize{static_cast<int32_t>(text.size()) * kCharWidth, kCharHeight};
  }
};
using HDC_CUSTOMDRAW = CDC*;

// Keeps every drawing call in order.
class CRecordingDC final : public CDC {
 public:
  struct Operation {
    enum Kind { kFill, kText } kind = kFill;
    CRect rect;
    COLORREF colour = 0;  // the fill, or the text colour a text was drawn in
    std::string text;
    UINT format = 0;
  };

  void FillRect(const CRect& rect, COLORREF colour) override;
  COLORREF SetTextColor(COLORREF colour) override;
  COLORREF GetTextColor() const override { return text_colour_; }
  void DrawText(const std::string& text, const CRect& rect, UINT format) override;

  const std::vector<Operation>& Operations() const { return operations_; }
  // The texts drawn, in order.
  std::vector<Operation> Texts() const;
  void Clear() { operations_.clear(); }

 private:
  COLORREF text_colour_ = GetSysColor(COLOR_WINDOWTEXT);
  std::vector<Operation> operations_;
};

// Drawing stages.
constexpr DWORD CDDS_PREPAINT = 0x00000001;
constexpr DWORD CDDS_POSTPAINT = 0x00000002;
constexpr DWORD CDDS_ITEM = 0x00010000;
constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr DWORD CDDS_SUBITEM = 0x00020000;
// Answers.
constexpr LRESULT CDRF_DODEFAULT = 0x00;
constexpr LRESULT CDRF_NEWFONT = 0x02;
constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;
// Item states.
constexpr UINT CDIS_SELECTED = 0x0001;
constexpr UINT CDIS_FOCUS = 0x0010;

struct NMCUSTOMDRAW {
  NMHDR hdr;
  DWORD dwDrawStage = 0;
  CDC* hdc = nullptr;
  CRect rc;
  UINT_PTR dwItemSpec = 0;  // the row
  UINT uItemState = 0;
  LPARAM lItemlParam = 0;
};

struct NMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText = 0;
  COLORREF clrTextBk = 0;
  int32_t iSubItem = 0;  // the column index of a sub-item stage
};
