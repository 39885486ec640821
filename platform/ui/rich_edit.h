// A rich edit control without a screen: text in runs of character formats
// (bold, italic) with embedded objects (pictures) at character positions,
// a selection, a default and an insertion format, and the clipboard copy.
// An embedded object takes one character position, as in the system's
// control; it is a data object offering a bitmap (CF_BITMAP, TYMED_GDI),
// held while it is in the text. Positions count bytes of the 8-bit text.
// A read-only control (ES_READONLY) still takes text from code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/data_object.h"
#include "platform/ui/simple_controls.h"

struct CHARRANGE {
  int32_t cpMin = 0;
  int32_t cpMax = 0;
};

constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFE_BOLD = 0x00000001;
constexpr DWORD CFE_ITALIC = 0x00000002;
constexpr UINT SCF_DEFAULT = 0x0000;
constexpr UINT SCF_SELECTION = 0x0001;

struct CHARFORMAT {
  UINT cbSize = sizeof(CHARFORMAT);
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
};

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_REPLACESEL = 0x00C2;
constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
constexpr UINT WM_COPY = 0x0301;

class CRichEditCtrl : public IWindowHandler {
 public:
  // One stretch of text in one format, or one embedded object.
  struct Run {
    std::string text;  // empty for an object
    DWORD effects = 0;
    ComPtr<IDataObject> object;
  };

  CRichEditCtrl() = default;
  virtual ~CRichEditCtrl();
  CRichEditCtrl(const CRichEditCtrl&) = delete;
  CRichEditCtrl& operator=(const CRichEditCtrl&) = delete;

  BOOL Create(DWORD style, const CRect& rect, HWND parent, int32_t id);
  HWND GetSafeHwnd() const { return hwnd_; }
  DWORD GetStyle() const { return style_; }

  // Character positions (objects count one).
  int32_t GetTextLength() const { return static_cast<int32_t>(chars_.size()); }
  // The text; each object stands as U+FFFC (UTF-8) in it.
  std::string GetText() const;
  // The runs from the first position to the last: neighbouring characters
  // of one format form one run, each object one of its own.
  std::vector<Run> GetRuns() const;

  // cpMax -1 means the end; both are held inside the text and ordered.
  void SetSel(int32_t start, int32_t end);
  void GetSel(CHARRANGE& range) const { range = selection_; }
  bool HasSelection() const { return selection_.cpMin != selection_.cpMax; }
  // The selection's plain text (objects left out).
  std::string GetSelText() const;
  // Replaces the selection with the text in the insertion format; the caret
  // goes behind it. The undo flag is the library's and kept out of the
  // model (there is no undo).
  void ReplaceSel(const std::string& text, bool can_undo = false);
  // Puts the object at the selection, replacing it; the caret goes behind
  // it. E_POINTER for none; DV_E_FORMATETC when it offers no bitmap.
  HRESULT InsertObject(IDataObject* object);

  // The format a control starts with and its text falls back to.
  CHARFORMAT GetDefaultCharFormat() const;
  BOOL SetDefaultCharFormat(const CHARFORMAT& format);
  // With an empty selection, the format of the text typed next (the
  // insertion format); otherwise the selected characters get the masked
  // effects.
  BOOL SetSelectionCharFormat(const CHARFORMAT& format);

  int32_t GetLineCount() const;
  // Scrolls by that many lines (negative: up), held inside the text.
  BOOL LineScroll(int32_t lines);
  int32_t GetFirstVisibleLine() const { return first_visible_line_; }

  // The selection's plain text onto the clipboard as CF_TEXT; nothing for
  // an empty selection.
  void Copy();

 protected:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  struct Char {
    char c = 0;
    DWORD effects = 0;
    ComPtr<IDataObject> object;
  };
  void EraseSelection();

  HWND hwnd_ = nullptr;
  DWORD style_ = 0;
  std::vector<Char> chars_;
  CHARRANGE selection_;
  DWORD default_effects_ = 0;
  DWORD insertion_effects_ = 0;
  int32_t first_visible_line_ = 0;
};
