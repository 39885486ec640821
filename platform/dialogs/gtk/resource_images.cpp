/*
 * Finds a resource's bytes and decodes them through a GdkPixbuf loader, optionally turning one
 * colour transparent. Each failing step yields null, which lets the icon lookup fall back to a
 * bitmap.
 */
#include "platform/dialogs/gtk/resource_images.h"

namespace {

GdkPixbuf* DecodeImage(const unsigned char* data, size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* image = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, data, size, nullptr) != FALSE;
  // Close comes first in the test so that it runs even after a failed write; a loader must be
  // closed before its last reference goes.
  if (gdk_pixbuf_loader_close(loader, nullptr) != FALSE && ok) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its image, so this reference keeps it past the unref below.
    if (image != nullptr) g_object_ref(image);
  }
  g_object_unref(loader);
  return image;
}

GdkPixbuf* LoadResource(HINSTANCE instance, const char* type, uint32_t id, bool magenta_transparent) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (FindResource(instance, type, id, LANG_NEUTRAL_ID, &data, &size) != S_OK || size == 0) return nullptr;
  GdkPixbuf* image = DecodeImage(data, size);
  if (image == nullptr || !magenta_transparent) return image;
  // Returns a new image, so the decoded one is released here.
  GdkPixbuf* masked = gdk_pixbuf_add_alpha(image, TRUE, 0xFF, 0x00, 0xFF);
  g_object_unref(image);
  return masked;
}

}  // namespace

GdkPixbuf* LoadBitmapResource(HINSTANCE instance, uint32_t id, bool magenta_transparent) {
  return LoadResource(instance, "BITMAP", id, magenta_transparent);
}

GdkPixbuf* LoadIconResource(HINSTANCE instance, uint32_t id) {
  if (GdkPixbuf* icon = LoadResource(instance, "ICON", id, false)) return icon;
  return LoadResource(instance, "BITMAP", id, true);
}
