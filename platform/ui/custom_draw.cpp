#include "platform/ui/custom_draw.h"

COLORREF GetSysColor(int32_t index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
      return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(240, 240, 240);
    case COLOR_GRAYTEXT:
      return RGB(109, 109, 109);
    default:
      return 0;
  }
}

void CRecordingDC::FillRect(const CRect& rect, COLORREF colour) {
  operations_.push_back(Operation{Operation::kFill, rect, colour, {}, 0});
}

COLORREF CRecordingDC::SetTextColor(COLORREF colour) {
  const COLORREF old = text_colour_;
  text_colour_ = colour;
  return old;
}

void CRecordingDC::DrawText(const std::string& text, const CRect& rect, UINT format) {
  operations_.push_back(Operation{Operation::kText, rect, text_colour_, text, format});
}

std::vector<CRecordingDC::Operation> CRecordingDC::Texts() const {
  std::vector<Operation> texts;
  for (const Operation& op : operations_)
    if (op.kind == Operation::kText) texts.push_back(op);
  return texts;
}
