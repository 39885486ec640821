/*
 * Keeps the content as one vector with an element for each text byte or picture, each carrying its
 * own effects; runs, plain text and line counts are worked out from it on request. Edits go
 * through the selection: SetSel clamps it into the text, while erasing and inserting index the
 * vector with it unchecked, so every change has to leave it valid. The messages handled in
 * WindowProc end in the same methods that code calls directly. None of this content lives in the
 * window, so it can be filled before Create and outlasts WM_DESTROY.
 */
#include "platform/ui/rich_edit.h"

#include <algorithm>

#include "platform/com/clipboard.h"
#include "platform/ui/window.h"

namespace {
// Three bytes for one position: "a", a picture and "b" give a GetText of 5 bytes while
// GetTextLength says 3, so offsets into that string are not selection positions.
constexpr char kObjectMark[] = "\xEF\xBF\xBC";
constexpr DWORD kEffectMask = CFE_BOLD | CFE_ITALIC;
}  // namespace

CRichEditCtrl::~CRichEditCtrl() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
}

// A handle whose window is gone does not block a new Create; only a live window does. Text and
// formats set earlier stay as they are.
BOOL CRichEditCtrl::Create(DWORD style, const CRect& rect, HWND parent, int32_t id) {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) return 0;
  style_ = style;
  hwnd_ = CreateWindow("RichEdit20A", "", style, rect, parent, id, this);
  return hwnd_ != nullptr;
}

std::string CRichEditCtrl::GetText() const {
  std::string text;
  for (const Char& c : chars_) {
    if (c.object) text += kObjectMark;
    else text += c.c;
  }
  return text;
}

std::vector<CRichEditCtrl::Run> CRichEditCtrl::GetRuns() const {
  std::vector<Run> runs;
  for (const Char& c : chars_) {
    if (c.object) {
      runs.push_back(Run{std::string(), c.effects, c.object});
      continue;
    }
    // A new run starts at the beginning, after an object, or where the effects change. Bold "ab",
    // a picture and bold "c" give three runs, since the picture parts text of equal format.
    if (runs.empty() || runs.back().object || runs.back().effects != c.effects) runs.push_back(Run{{}, c.effects, {}});
    runs.back().text += c.c;
  }
  return runs;
}

// In a text of 10, (0, -1) selects 0 to 10 and (5, 2) becomes 2 to 5. The negative end has to be
// replaced before the clamp, which would turn it into 0.
void CRichEditCtrl::SetSel(int32_t start, int32_t end) {
  const int32_t length = GetTextLength();
  if (end < 0) end = length;
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  const CHARRANGE old = selection_;
  selection_.cpMin = std::min(start, end);
  selection_.cpMax = std::max(start, end);
  if (old.cpMin == selection_.cpMin && old.cpMax == selection_.cpMax) return;
  // Moving the caret takes the format of the character before it; setting
  // the same selection again keeps the format chosen for the next text.
  insertion_effects_ = selection_.cpMin > 0 ? chars_[static_cast<size_t>(selection_.cpMin - 1)].effects : default_effects_;
}

std::string CRichEditCtrl::GetSelText() const {
  std::string text;
  for (int32_t i = selection_.cpMin; i < selection_.cpMax; ++i)
    if (!chars_[static_cast<size_t>(i)].object) text += chars_[static_cast<size_t>(i)].c;
  return text;
}

// Leaves the caret where the selection began and does not touch the insertion format, which the
// callers still need for what they put there.
void CRichEditCtrl::EraseSelection() {
  chars_.erase(chars_.begin() + selection_.cpMin, chars_.begin() + selection_.cpMax);
  selection_.cpMax = selection_.cpMin;
}

// The new text takes the insertion format, not that of the text it replaces, and the format stays
// in force for the next call. Replacing 2 to 5 with "xy" leaves the caret at 4.
void CRichEditCtrl::ReplaceSel(const std::string& text, bool) {
  const DWORD effects = insertion_effects_;
  EraseSelection();
  std::vector<Char> inserted;
  inserted.reserve(text.size());
  for (char c : text) inserted.push_back(Char{c, effects, {}});
  chars_.insert(chars_.begin() + selection_.cpMin, inserted.begin(), inserted.end());
  selection_.cpMin = selection_.cpMax = selection_.cpMin + static_cast<int32_t>(text.size());
  insertion_effects_ = effects;
}

HRESULT CRichEditCtrl::InsertObject(IDataObject* object) {
  if (object == nullptr) return E_POINTER;
  FORMATETC format;
  format.cfFormat = CF_BITMAP;
  format.ptd = nullptr;
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = -1;
  format.tymed = TYMED_GDI;
  // Asked before anything is erased, so a refused object leaves text and selection unchanged.
  // S_FALSE counts as a refusal too, which a SUCCEEDED test would let through.
  if (object->QueryGetData(&format) != S_OK) return DV_E_FORMATETC;
  const DWORD effects = insertion_effects_;
  EraseSelection();
  chars_.insert(chars_.begin() + selection_.cpMin, Char{0, effects, ComPtr<IDataObject>(object)});
  selection_.cpMin = selection_.cpMax = selection_.cpMin + 1;
  return S_OK;
}

CHARFORMAT CRichEditCtrl::GetDefaultCharFormat() const {
  CHARFORMAT format;
  format.dwMask = kEffectMask;
  format.dwEffects = default_effects_;
  return format;
}

BOOL CRichEditCtrl::SetDefaultCharFormat(const CHARFORMAT& format) {
  const DWORD mask = format.dwMask & kEffectMask;
  // Bits outside the mask keep their value: with bold and italic set (3), a mask of bold and
  // effects 0 leave italic (2). Characters already in the text are not reformatted.
  default_effects_ = (default_effects_ & ~mask) | (format.dwEffects & mask);
  // Once there is text, the insertion format follows the caret or an explicit choice, so a new
  // default no longer overrides it.
  if (chars_.empty()) insertion_effects_ = default_effects_;
  return 1;
}

BOOL CRichEditCtrl::SetSelectionCharFormat(const CHARFORMAT& format) {
  const DWORD mask = format.dwMask & kEffectMask;
  if (!HasSelection()) {
    insertion_effects_ = (insertion_effects_ & ~mask) | (format.dwEffects & mask);
    return 1;
  }
  for (int32_t i = selection_.cpMin; i < selection_.cpMax; ++i) {
    DWORD& effects = chars_[static_cast<size_t>(i)].effects;
    effects = (effects & ~mask) | (format.dwEffects & mask);
  }
  return 1;
}

// An empty text has one line, and "a\r\nb\rc" has three.
int32_t CRichEditCtrl::GetLineCount() const {
  // CR LF, a lone CR and a lone LF each end a line.
  int32_t lines = 1;
  for (size_t i = 0; i < chars_.size(); ++i) {
    if (chars_[i].object) continue;
    if (chars_[i].c == '\r') {
      ++lines;
      // Skips the LF of a pair so that it is not counted again. An object between CR and LF
      // separates them, and each then ends a line.
      if (i + 1 < chars_.size() && !chars_[i + 1].object && chars_[i + 1].c == '\n') ++i;
    } else if (chars_[i].c == '\n') {
      ++lines;
    }
  }
  return lines;
}

BOOL CRichEditCtrl::LineScroll(int32_t lines) {
  // The line count is at least 1, so the upper bound never falls below 0 and the clamp stays
  // valid.
  first_visible_line_ = std::clamp(first_visible_line_ + lines, 0, GetLineCount() - 1);
  return 1;
}

void CRichEditCtrl::Copy() {
  if (!HasSelection()) return;
  TClipboardStream stream(hwnd_, false);
  stream.Write(GetSelText());
  ComPtr<IDataObject> data;
  // The clipboard is set only when the data object could be made from the stream's memory.
  if (SUCCEEDED(KVCreateGlobalMemDataObject(stream.GetMemHandle(), &data))) OleSetClipboard(data.Get());
}

LRESULT CRichEditCtrl::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_GETTEXTLENGTH:
      return GetTextLength();
    case EM_EXGETSEL:
      if (lparam != 0) GetSel(*reinterpret_cast<CHARRANGE*>(lparam));
      return 0;
    case EM_EXSETSEL:
      if (lparam != 0) SetSel(reinterpret_cast<CHARRANGE*>(lparam)->cpMin, reinterpret_cast<CHARRANGE*>(lparam)->cpMax);
      return selection_.cpMax;
    case EM_SETSEL:
      // The casts keep the sign, so an lparam of -1 arrives as -1 and selects to the end of the
      // text.
      SetSel(static_cast<int32_t>(static_cast<intptr_t>(wparam)), static_cast<int32_t>(lparam));
      return 0;
    case EM_REPLACESEL:
      ReplaceSel(lparam != 0 ? reinterpret_cast<const char*>(lparam) : "", wparam != 0);
      return 0;
    case EM_GETCHARFORMAT:
      if (lparam != 0) *reinterpret_cast<CHARFORMAT*>(lparam) = GetDefaultCharFormat();
      return 0;
    case EM_SETCHARFORMAT:
      if (lparam == 0) return 0;
      return (wparam & SCF_SELECTION) != 0 ? SetSelectionCharFormat(*reinterpret_cast<const CHARFORMAT*>(lparam))
                                           : SetDefaultCharFormat(*reinterpret_cast<const CHARFORMAT*>(lparam));
    case EM_GETLINECOUNT:
      return GetLineCount();
    case EM_LINESCROLL:
      return LineScroll(static_cast<int32_t>(lparam));
    case WM_COPY:
      Copy();
      return 0;
    case WM_DESTROY:
      // Forgetting the handle keeps the destructor from destroying the window again and lets
      // Create make a new one.
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}
