/*
 * Passes an item file's name from an item session to the report group as a UTF-16 copy in a
 * storage medium. One format test backs both the query and the hand-out, so the two agree on what
 * is offered, and the receiving side asks for exactly that format.
 */
#include "platform/reportcore/item_handover.h"

#include <cstring>

#include "platform/com/memory.h"

namespace kv::report {

bool IsItemFileFormat(const FORMATETC* format) {
  // The medium field is a set of bits, so a caller that accepts several media, a file among them,
  // still matches.
  return format != nullptr && format->cfFormat == CF_TEXT && (format->tymed & TYMED_FILE) != 0;
}

HRESULT HandOutItemFile(const YString& item_file, const FORMATETC* format, STGMEDIUM* medium) {
  if (!IsItemFileFormat(format)) return S_FALSE;
  if (medium == nullptr) return E_POINTER;
  const std::u16string name = Utf8ToUtf16(item_file);
  // The extra unit is the terminating null: a name of 5 units takes 12 bytes.
  const size_t bytes = (name.size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, name.c_str(), bytes);
  medium->tymed = TYMED_FILE;
  medium->lpszFileName = copy;
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT QueryItemFileFormat(const FORMATETC* format) { return IsItemFileFormat(format) ? S_OK : S_FALSE; }

HRESULT TakeItemFile(IDataObject* data, YString* item_file) {
  if (item_file == nullptr) return E_POINTER;
  item_file->clear();
  if (data == nullptr) return E_POINTER;
  FORMATETC format;
  format.cfFormat = CF_TEXT;
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = -1;
  format.tymed = TYMED_FILE;
  STGMEDIUM medium;
  const HRESULT hr = data->GetData(&format, &medium);
  // Not tested with FAILED: HandOutItemFile declines with S_FALSE, which is a success code but
  // leaves the medium unfilled.
  if (hr != S_OK) return hr;
  if (medium.tymed == TYMED_FILE && medium.lpszFileName != nullptr)
    *item_file = Utf16ToUtf8(medium.lpszFileName);
  // Frees the name, so it comes after the conversion; it also runs when another kind of medium
  // came back.
  ReleaseStgMedium(&medium);
  return S_OK;
}

}  // namespace kv::report
