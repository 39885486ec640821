#include "platform/com/data_object.h"

#include <atomic>

#include "platform/com/memory.h"
#include "platform/com/stream.h"

namespace {
std::atomic<kv::GdiObjectDeleter> g_gdi_deleter{nullptr};
}  // namespace

void kv::SetGdiObjectDeleter(GdiObjectDeleter deleter) { g_gdi_deleter = deleter; }

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_FILE) {
    CoTaskMemFree(medium->lpszFileName);
  } else if (medium->tymed == TYMED_ISTREAM) {
    if (medium->pstm) medium->pstm->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  } else if (medium->tymed == TYMED_GDI) {
    if (kv::GdiObjectDeleter deleter = g_gdi_deleter.load(); deleter != nullptr && medium->hBitmap != nullptr)
      deleter(medium->hBitmap);
  }
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}
