// Data handed over through IDataObject. A report item hands its file name
// as CF_TEXT in a medium of kind TYMED_FILE; a file's contents may come as
// a stream (TYMED_ISTREAM); a view's picture as CF_BITMAP in a medium of
// kind TYMED_GDI (a bitmap handle of platform/gdi).
#pragma once

#include "platform/com/com.h"
#include "platform/com/global_memory.h"

using CLIPFORMAT = uint16_t;

constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_BITMAP = 2;
enum TYMED : DWORD { TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_GDI = 16 };

// A bitmap handle: made and freed by the GDI library (platform/gdi), which
// sits above this one.
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

struct IStream;
enum DVASPECT : DWORD { DVASPECT_CONTENT = 1 };

constexpr HRESULT DV_E_FORMATETC = MakeHResult(0x80040064u);
constexpr HRESULT DV_E_LINDEX = MakeHResult(0x80040068u);
constexpr HRESULT DV_E_TYMED = MakeHResult(0x80040069u);

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  void* ptd = nullptr;
  DWORD dwAspect = DVASPECT_CONTENT;
  int32_t lindex = -1;
  DWORD tymed = TYMED_NULL;
};

struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  union {
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    HBITMAP hBitmap;
  };
  // When set, releasing the medium releases this instead of freeing the data.
  IUnknown* pUnkForRelease = nullptr;
  STGMEDIUM() : hGlobal(nullptr) {}
};

struct IDataObject : IUnknown {
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
};
KV_DEFINE_IID(IDataObject, "0000010E-0000-0000-C000-000000000046");
inline constexpr IID IID_IDataObject = IID_OF(IDataObject);

// Frees what the medium holds and leaves it empty (TYMED_NULL): the owner
// is released when there is one, else a file name goes with CoTaskMemFree,
// a block with GlobalFree, a stream with its Release and a bitmap with the
// GDI library's DeleteObject.
void ReleaseStgMedium(STGMEDIUM* medium);

namespace kv {
// How ReleaseStgMedium frees a bitmap: the GDI library installs its
// DeleteObject when it is loaded. Without one a bitmap medium is only
// emptied (nobody can have made a bitmap without that library).
using GdiObjectDeleter = BOOL (*)(void* object);
void SetGdiObjectDeleter(GdiObjectDeleter deleter);
}  // namespace kv
