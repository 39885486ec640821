/*
 * Checks the life of bitmap, device context and storage medium handles. Each test makes its
 * handles, uses them, gives them back, and in most cases tries the old value again to see it
 * refused. Stale handles are expected to fail with a plain FALSE, 0 or null result, so the tests
 * can go on using them after the release.
 */
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/ui/window.h"

namespace {

TEST(BitmapHandles, ANewBitmapIsWhiteOpaqueAndGoesOnceDeleted) {
  HBITMAP bitmap = KVCreateBitmap(7, 3);
  ASSERT_NE(bitmap, nullptr);
  int32_t width = 0, height = 0;
  ASSERT_TRUE(KVGetBitmapSize(bitmap, &width, &height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 3);
  uint32_t rgb = 0;
  uint8_t alpha = 0;
  // (6, 2) is the last pixel of a 7 x 3 bitmap; x = 7 below is the first one outside.
  ASSERT_TRUE(KVGetBitmapPixel(bitmap, 6, 2, &rgb, &alpha));
  EXPECT_EQ(rgb, 0xFFFFFFu);
  EXPECT_EQ(alpha, 255);
  EXPECT_FALSE(KVGetBitmapPixel(bitmap, 7, 0, &rgb)) << "outside the bitmap";

  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)) << "a stale handle finds nothing";
  EXPECT_FALSE(KVGetBitmapSize(bitmap, &width, &height));
  EXPECT_EQ(KVGetBitmapSurface(bitmap), nullptr);
}

TEST(BitmapHandles, SizesBelowZeroAndSurfacesOfOtherKindsMakeNoBitmap) {
  EXPECT_EQ(KVCreateBitmap(-1, 4), nullptr);
  // Zero is accepted where -1 is refused, so the limit lies between them.
  HBITMAP empty = KVCreateBitmap(0, 0);
  ASSERT_NE(empty, nullptr) << "an empty window still gives a picture";
  EXPECT_TRUE(DeleteObject(empty));

  // An alpha-only surface has no colour channels to read a pixel from.
  cairo_surface_t* alpha_only = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
  EXPECT_EQ(KVCreateBitmapFromSurface(alpha_only), nullptr);
  cairo_surface_destroy(alpha_only);
  EXPECT_EQ(KVCreateBitmapFromSurface(nullptr), nullptr);
}

TEST(BitmapHandles, ABitmapKeepsItsSurfaceAfterTheCallerLetsGo) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  HBITMAP bitmap = KVCreateBitmapFromSurface(surface);
  // The caller's reference goes before the pixel is read, so the read works only if the bitmap
  // holds one of its own.
  cairo_surface_destroy(surface);
  uint32_t rgb = 0;
  ASSERT_TRUE(KVGetBitmapPixel(bitmap, 1, 1, &rgb));
  EXPECT_EQ(rgb, 0xFF0000u);
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(DeviceContexts, BelongToAWindowOrTheScreenAndAreGivenBackByThatWindow) {
  HWND window = CreateWindow(nullptr, "view", 0, CRect(0, 0, 100, 80), nullptr, 0, &DefWindowProc);
  HDC window_dc = GetDC(window);
  HDC screen_dc = GetDC(nullptr);
  ASSERT_NE(window_dc, nullptr);
  ASSERT_NE(screen_dc, nullptr);
  EXPECT_NE(window_dc, screen_dc);
  EXPECT_TRUE(KVIsDC(window_dc));
  // The wrong owner is tried first, while the context is still alive; the right owner must then
  // still succeed.
  EXPECT_EQ(ReleaseDC(nullptr, window_dc), 0) << "another window's context stays";
  EXPECT_EQ(ReleaseDC(window, window_dc), 1);
  EXPECT_EQ(ReleaseDC(window, window_dc), 0);
  EXPECT_FALSE(KVIsDC(window_dc));
  EXPECT_EQ(ReleaseDC(nullptr, screen_dc), 1);
  EXPECT_FALSE(DeleteObject(screen_dc)) << "a context is no GDI object";

  DestroyWindow(window);
  EXPECT_EQ(GetDC(window), nullptr) << "no context of a window that is gone";
}

TEST(BitmapMedium, ReleasingABitmapMediumDeletesTheBitmap) {
  STGMEDIUM medium;
  medium.tymed = TYMED_GDI;
  medium.hBitmap = KVCreateBitmap(4, 4);
  // The handle is copied because the release clears the field, and the copy is needed to show that
  // the bitmap itself is gone.
  HBITMAP bitmap = medium.hBitmap;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
  EXPECT_EQ(medium.hBitmap, nullptr);
  EXPECT_FALSE(DeleteObject(bitmap)) << "the medium freed it";
}

}  // namespace
