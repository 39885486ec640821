/*
 * Supplies the fixed palette and the recording context that stand in for a screen. Painting code
 * sets a text colour and then fills or draws; each call appends one operation, and a text takes
 * the colour current at that moment, so a later SetTextColor leaves earlier records alone.
 */
#include "platform/ui/custom_draw.h"

// The classic scheme's colours, 0x00BBGGRR.
COLORREF GetSysColor(int32_t index) {
  // Bytes run blue, green, red: 0xD77800 is red 0x00, green 0x78, blue 0xD7. An index not listed
  // answers black, the same value as COLOR_WINDOWTEXT.
  switch (index) {
    case COLOR_WINDOW:
      return 0xFFFFFF;
    case COLOR_WINDOWTEXT:
      return 0x000000;
    case COLOR_HIGHLIGHT:
      return 0xD77800;
    case COLOR_HIGHLIGHTTEXT:
      return 0xFFFFFF;
    case COLOR_BTNFACE:
      return 0xF0F0F0;
    case COLOR_GRAYTEXT:
      return 0x6D6D6D;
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
