/*
 * Keeps bitmaps, device contexts and icons in three tables keyed by invented numbers, and turns a
 * handle into a cairo surface by lookup instead of dereferencing it. One mutex guards the tables
 * and the number series. Calls that hand out a surface add a reference under that lock, so the
 * caller may go on using it after another thread deletes the handle. The mutex is not recursive,
 * so a function here that needs another locking one calls it before taking the lock itself. Memory
 * contexts tie the tables together: a bitmap selected in one cannot be deleted until it is
 * selected out or the context is deleted.
 */
#include "platform/gdi/gdi.h"

#include <mutex>
#include <unordered_map>

#include "platform/ui/window.h"

namespace {

// What a device context stands for: a window's client area, the screen,
// or memory that draws into the bitmap selected in it.
struct DeviceContext {
  // Null for a screen context and for a memory context; `memory` tells the two apart.
  HWND window = nullptr;
  bool memory = false;
  uintptr_t selected = 0;  // a memory context's bitmap; 0 for none
};

// What SelectObject gives back for a memory context's starting state.
HGDIOBJ const kNoBitmapSelected = reinterpret_cast<HGDIOBJ>(uintptr_t{0x4});

// Each bitmap entry, and each icon entry with pixels, owns one cairo reference, which is dropped
// when the entry is erased. The members are read and changed with `mu` held.
struct Handles {
  std::mutex mu;
  uintptr_t next = 0x1000;  // bitmaps, contexts and icons draw from one series
  std::unordered_map<uintptr_t, cairo_surface_t*> bitmaps;
  std::unordered_map<uintptr_t, DeviceContext> contexts;
  std::unordered_map<uintptr_t, cairo_surface_t*> icons;  // null: an icon without pixels

  // Adds before it answers, so the first handle is 0x1004 and the next 0x1008. Starting there
  // keeps handles clear of null and of the placeholder 0x4. The caller holds `mu`.
  uintptr_t NewHandle() { return next += 4; }
  // Scans the contexts one by one; the caller holds `mu`. Ask with a real handle, not 0, since 0
  // matches any context without a bitmap.
  bool IsSelectedAnywhere(uintptr_t bitmap) const {
    for (const auto& [handle, context] : contexts)
      if (context.selected == bitmap) return true;
    return false;
  }
};

Handles& GetHandles() {
  static Handles* handles = new Handles;  // outlives every static that may free a bitmap at exit
  return *handles;
}

uintptr_t Key(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// Both accepted formats store a pixel in 32 bits, which the code reading pixels as uint32_t relies
// on. The status is tested first because cairo reports failure through an error surface rather
// than a null pointer.
bool IsImageSurface(cairo_surface_t* surface) {
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
    return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

BOOL DeleteGdiObject(void* object) { return DeleteObject(object); }

// ReleaseStgMedium frees bitmap media through this library.
const bool g_deleter_installed = (kv::SetGdiObjectDeleter(DeleteGdiObject), true);

}  // namespace

HBITMAP KVCreateBitmap(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // An error surface is destroyed like any other.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The new surface starts transparent, so it is painted: every pixel becomes 0xFFFFFFFF.
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  HBITMAP bitmap = KVCreateBitmapFromSurface(surface);
  // The table took its own reference, so this one is dropped whether or not a handle was made.
  cairo_surface_destroy(surface);
  return bitmap;
}

// Shares the surface rather than copying it: what the caller draws on it later shows in the bitmap
// too.
HBITMAP KVCreateBitmapFromSurface(cairo_surface_t* surface) {
  (void)g_deleter_installed;
  if (!IsImageSurface(surface)) return nullptr;
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  const uintptr_t handle = handles.NewHandle();
  handles.bitmaps.emplace(handle, cairo_surface_reference(surface));
  return reinterpret_cast<HBITMAP>(handle);
}

cairo_surface_t* KVGetBitmapSurface(HBITMAP bitmap) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  auto it = handles.bitmaps.find(Key(bitmap));
  // The reference is taken before the lock is released; otherwise DeleteObject on another thread
  // could free the surface in between.
  return it != handles.bitmaps.end() ? cairo_surface_reference(it->second) : nullptr;
}

BOOL KVGetBitmapSize(HBITMAP bitmap, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return 0;
  cairo_surface_t* surface = KVGetBitmapSurface(bitmap);
  if (surface == nullptr) return 0;
  *width = cairo_image_surface_get_width(surface);
  *height = cairo_image_surface_get_height(surface);
  cairo_surface_destroy(surface);
  return 1;
}

BOOL KVGetBitmapPixel(HBITMAP bitmap, int32_t x, int32_t y, uint32_t* rgb, uint8_t* alpha) {
  if (rgb == nullptr) return 0;
  cairo_surface_t* surface = KVGetBitmapSurface(bitmap);
  if (surface == nullptr) return 0;
  BOOL found = 0;
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  if (x >= 0 && y >= 0 && x < cairo_image_surface_get_width(surface) &&
      y < cairo_image_surface_get_height(surface)) {
    // The stride counts bytes, not pixels. The product is formed in size_t because int can
    // overflow: stride 80000 times row 30000 is 2,400,000,000.
    const unsigned char* row = cairo_image_surface_get_data(surface) +
                               static_cast<size_t>(y) * static_cast<size_t>(cairo_image_surface_get_stride(surface));
    uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
    // RGB24 leaves the top byte unused, so it is set to report alpha 255. Colours come back
    // premultiplied: half-transparent red reads as about 0x800000 with alpha 0x80.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) pixel |= 0xFF000000u;
    *rgb = pixel & 0xFFFFFFu;
    if (alpha != nullptr) *alpha = static_cast<uint8_t>(pixel >> 24);
    found = 1;
  }
  cairo_surface_destroy(surface);
  return found;
}

BOOL DeleteObject(HGDIOBJ object) {
  cairo_surface_t* surface = nullptr;
  {
    Handles& handles = GetHandles();
    std::lock_guard lock(handles.mu);
    auto it = handles.bitmaps.find(Key(object));
    // The check and the erase share one lock, so no context can select the bitmap between them.
    if (it == handles.bitmaps.end() || handles.IsSelectedAnywhere(it->first)) return 0;
    surface = it->second;
    handles.bitmaps.erase(it);
  }
  // Destroyed outside the lock, since dropping the last reference can run callbacks attached to
  // the surface, and these might call back into this library.
  cairo_surface_destroy(surface);
  return 1;
}

HDC GetDC(HWND hwnd) {
  if (hwnd != nullptr && !IsWindow(hwnd)) return nullptr;
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  const uintptr_t handle = handles.NewHandle();
  handles.contexts.emplace(handle, DeviceContext{hwnd});
  return reinterpret_cast<HDC>(handle);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  auto it = handles.contexts.find(Key(dc));
  // A memory context is refused here and belongs to DeleteDC. The window must be the one given to
  // GetDC, so a screen context is released with null.
  if (it == handles.contexts.end() || it->second.memory || it->second.window != hwnd) return 0;
  handles.contexts.erase(it);
  return 1;
}

BOOL KVIsDC(HDC dc) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  return handles.contexts.count(Key(dc)) != 0 ? 1 : 0;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height) {
  // KVIsDC locks for itself, so it runs while the lock is not held.
  if ((dc != nullptr && !KVIsDC(dc)) || width <= 0 || height <= 0) return nullptr;
  // A new image surface is all zeros: transparent black.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  HBITMAP bitmap = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS ? KVCreateBitmapFromSurface(surface) : nullptr;
  cairo_surface_destroy(surface);
  return bitmap;
}

HDC CreateCompatibleDC(HDC dc) {
  if (dc != nullptr && !KVIsDC(dc)) return nullptr;
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  const uintptr_t handle = handles.NewHandle();
  handles.contexts.emplace(handle, DeviceContext{nullptr, true, 0});
  return reinterpret_cast<HDC>(handle);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  auto it = handles.contexts.find(Key(dc));
  if (it == handles.contexts.end() || !it->second.memory) return nullptr;
  DeviceContext& context = it->second;
  // The placeholder becomes 0, the stored value for no bitmap, so restoring the starting state
  // goes through the same path as any selection.
  const uintptr_t wanted = object == kNoBitmapSelected ? 0 : Key(object);
  // A bitmap sits in at most one context, but selecting the one already held here succeeds.
  // Example: with 0x1004 selected, selecting a free 0x100C answers 0x1004; selecting 0x1004 back
  // answers 0x100C, which may then be deleted.
  if (wanted != 0 && (handles.bitmaps.count(wanted) == 0 ||
                      (wanted != context.selected && handles.IsSelectedAnywhere(wanted))))
    return nullptr;
  const uintptr_t before = context.selected;
  context.selected = wanted;
  return before != 0 ? reinterpret_cast<HGDIOBJ>(before) : kNoBitmapSelected;
}

HBITMAP KVGetSelectedBitmap(HDC dc) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  auto it = handles.contexts.find(Key(dc));
  if (it == handles.contexts.end() || !it->second.memory || it->second.selected == 0) return nullptr;
  return reinterpret_cast<HBITMAP>(it->second.selected);
}

BOOL DeleteDC(HDC dc) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  auto it = handles.contexts.find(Key(dc));
  if (it == handles.contexts.end() || !it->second.memory) return 0;
  // The selection goes with the entry, so the bitmap can be deleted or selected elsewhere at once.
  handles.contexts.erase(it);
  return 1;
}

// Copies the pixels, unlike KVCreateBitmapFromSurface, so later drawing on `surface` does not
// change the icon.
HICON KVCreateIcon(cairo_surface_t* surface) {
  cairo_surface_t* copy = nullptr;
  if (surface != nullptr) {
    if (!IsImageSurface(surface)) return nullptr;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(copy);
      return nullptr;
    }
    cairo_t* cr = cairo_create(copy);
    // SOURCE writes colour and alpha as they are instead of blending; an RGB24 source arrives with
    // alpha 255.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
  }
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  const uintptr_t handle = handles.NewHandle();
  // The table takes over the reference from creation, so `copy` is not destroyed here. It is null
  // for an icon without pixels.
  handles.icons.emplace(handle, copy);
  return reinterpret_cast<HICON>(handle);
}

cairo_surface_t* KVGetIconSurface(HICON icon) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  auto it = handles.icons.find(Key(icon));
  // Null has two meanings here; KVIsIcon tells an icon without pixels from a dead handle.
  return it != handles.icons.end() && it->second != nullptr ? cairo_surface_reference(it->second) : nullptr;
}

BOOL KVIsIcon(HICON icon) {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  return handles.icons.count(Key(icon)) != 0 ? 1 : 0;
}

BOOL DestroyIcon(HICON icon) {
  cairo_surface_t* surface = nullptr;
  {
    Handles& handles = GetHandles();
    std::lock_guard lock(handles.mu);
    auto it = handles.icons.find(Key(icon));
    if (it == handles.icons.end()) return 0;
    surface = it->second;
    handles.icons.erase(it);
  }
  // Outside the lock, as in DeleteObject; an icon without pixels has nothing to free.
  if (surface != nullptr) cairo_surface_destroy(surface);
  return 1;
}

size_t KVLiveIconCount() {
  Handles& handles = GetHandles();
  std::lock_guard lock(handles.mu);
  return handles.icons.size();
}
