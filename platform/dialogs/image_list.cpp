/*
 * Turns a bitmap resource into an image list that the caller owns: it finds the resource, loads
 * it, checks the width and adds the whole bitmap in one call.
 */
#include "platform/dialogs/image_list.h"

#include "platform/gdi/bitmap_resources.h"

HRESULT KVCreateImageList(HINSTANCE module, uint32_t bitmap_id, void** out, int32_t image_width, int32_t initial,
                          int32_t grow) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (image_width <= 0 || initial < 0 || grow < 0) return E_INVALIDARG;
  const unsigned char* data = nullptr;
  size_t size = 0;
  // The lookup runs before LoadBitmap, which gives only a null handle, so its own error code can
  // be answered.
  HRESULT hr = FindResource(module, "BITMAP", bitmap_id, LANG_NEUTRAL_ID, &data, &size);
  if (FAILED(hr)) return hr;
  HBITMAP bitmap = LoadBitmap(module, bitmap_id);
  if (bitmap == nullptr) return E_FAIL;
  int32_t width = 0, height = 0;
  KVGetBitmapSize(bitmap, &width, &height);
  hr = E_INVALIDARG;
  // A bitmap 64 wide cut at 16 passes; one 70 wide leaves 6 and keeps E_INVALIDARG.
  if (width % image_width == 0) {
    HIMAGELIST list = ImageList_Create(image_width, height, ILC_COLOR24, initial, grow);
    if (list == nullptr) {
      hr = E_OUTOFMEMORY;
    } else if (ImageList_Add(list, bitmap, nullptr) < 0) {
      ImageList_Destroy(list);
      hr = E_OUTOFMEMORY;
    } else {
      *out = list;
      hr = S_OK;
    }
  }
  DeleteObject(bitmap);
  return hr;
}
