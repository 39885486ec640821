/*
 * Lists image encoders and saves icon pictures as BMP or PNG, for as long as at least one start-up
 * token is live. A caller starts up, asks for the sizes, fetches the encoder records into a buffer
 * of that size, picks a class id, makes a Bitmap from an icon and saves it. PNG data is encoded in
 * memory and then put in place of the target file, while BMP goes through a short-lived GDI bitmap
 * and SaveBMPToFile. The encoder list is built afresh at each use, so it follows the PNG switch at
 * once.
 */
#include "platform/gdi/gdiplus.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/com/memory.h"
#include "platform/gdi/bmp_file.h"
#include "platform/xml/file_replace.h"

namespace {

// A set rather than a counter, so ending the same token twice cannot end somebody else's start-up.
// `mu` guards both members.
struct Runtime {
  std::mutex mu;
  std::set<uintptr_t> tokens;
  // Counts up from a value above 0, so the 0 that a failed start-up leaves in the caller's token
  // matches no live one.
  uintptr_t next_token = 0x10;
};

Runtime& TheRuntime() {
  static auto* runtime = new Runtime;  // shut down from static destructors too
  return *runtime;
}

// Atomic because the list is built without holding the runtime's lock.
std::atomic<bool> g_png_installed{true};

struct EncoderEntry {
  CLSID clsid;
  GUID format;
  std::u16string name, description, extensions, mime;
};

// The format ids are those of the image formats the encoders write.
std::vector<EncoderEntry> InstalledEncoders() {
  std::vector<EncoderEntry> list;
  list.push_back({Gdiplus::kBmpEncoderClsid, MakeGuid("B96B3CAB-0728-11D3-9D7B-0000F81EF32E"), u"Built-in BMP Codec",
                  u"BMP", u"*.BMP;*.DIB;*.RLE", u"image/bmp"});
  if (g_png_installed)
    list.push_back({Gdiplus::kPngEncoderClsid, MakeGuid("B96B3CAF-0728-11D3-9D7B-0000F81EF32E"),
                    u"Built-in PNG Codec", u"PNG", u"*.PNG", u"image/png"});
  return list;
}

// The 4 stands for the terminating zeros, one per text. For the BMP entry: 18 + 3 + 17 + 9 + 4 =
// 51 units, or 102 bytes.
size_t TextBytes(const EncoderEntry& e) {
  return (e.name.size() + e.description.size() + e.extensions.size() + e.mime.size() + 4) * sizeof(char16_t);
}

// Used both to announce the size and to check it, so it must count exactly what GetImageEncoders
// writes: a text added there has to be added to TextBytes too.
uint32_t BytesNeeded(const std::vector<EncoderEntry>& list) {
  size_t bytes = list.size() * sizeof(Gdiplus::ImageCodecInfo);
  for (const EncoderEntry& e : list) bytes += TextBytes(e);
  return static_cast<uint32_t>(bytes);
}

// cairo calls this repeatedly with successive pieces of the PNG; `closure` is the string that
// collects them.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A new file beside the target, renamed over it once it is whole: a
// picture written again keeps its mode, and one reached by a link is
// written at the file the link names.
Gdiplus::Status WriteWhole(const std::string& path, const std::string& bytes) {
  kv::xml::TReplaceOptions options;
  options.sync = false;
  return SUCCEEDED(kv::xml::ReplaceFileContents(path, bytes.data(), bytes.size(), options)) ? Gdiplus::Ok
                                                                                            : Gdiplus::Win32Error;
}

}  // namespace

namespace Gdiplus {

Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  *token = 0;
  // The token is already 0 here, so a refused version leaves no stale value behind.
  if (input->GdiplusVersion != 1) return InvalidParameter;
  Runtime& runtime = TheRuntime();
  std::lock_guard lock(runtime.mu);
  *token = runtime.next_token++;
  runtime.tokens.insert(*token);
  return Ok;
}

void GdiplusShutdown(uintptr_t token) {
  Runtime& runtime = TheRuntime();
  std::lock_guard lock(runtime.mu);
  // Other start-ups stay live, and GDI+ keeps running until the last token is erased.
  runtime.tokens.erase(token);
}

Status GetImageEncodersSize(uint32_t* count, uint32_t* size) {
  if (count == nullptr || size == nullptr) return InvalidParameter;
  *count = *size = 0;
  // Both answers were set to 0 first, so a caller that ignores the status sees an empty list.
  if (!kvgdi::GdiplusRunning()) return GdiplusNotInitialized;
  const std::vector<EncoderEntry> list = InstalledEncoders();
  *count = static_cast<uint32_t>(list.size());
  *size = BytesNeeded(list);
  return Ok;
}

Status GetImageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders) {
  if (encoders == nullptr) return InvalidParameter;
  if (!kvgdi::GdiplusRunning()) return GdiplusNotInitialized;
  const std::vector<EncoderEntry> list = InstalledEncoders();
  // The list may have changed since the size was asked; the exact match then refuses the call
  // instead of writing past the buffer.
  if (count != list.size() || size != BytesNeeded(list)) return InvalidParameter;
  // The texts start right behind the last record and are packed in the order `place` is called.
  auto* text = reinterpret_cast<char16_t*>(encoders + count);
  // Copies one text with its terminator, moves the write position behind it and answers where it
  // starts. The records therefore hold pointers into the caller's buffer and are valid as long as
  // that buffer is.
  auto place = [&text](const std::u16string& value) {
    const char16_t* start = text;
    std::memcpy(text, value.c_str(), (value.size() + 1) * sizeof(char16_t));
    text += value.size() + 1;
    return start;
  };
  for (uint32_t i = 0; i < count; ++i) {
    ImageCodecInfo& info = encoders[i];
    // The buffer may hold anything, so the fields not filled below, such as DllName and the
    // signature pointers, become null or 0.
    info = ImageCodecInfo{};
    info.Clsid = list[i].clsid;
    info.FormatID = list[i].format;
    info.CodecName = place(list[i].name);
    info.FormatDescription = place(list[i].description);
    info.FilenameExtension = place(list[i].extensions);
    info.MimeType = place(list[i].mime);
    info.Flags = 0x00010007;  // encoder, decoder, supports bitmaps, built in
    info.Version = 1;
  }
  return Ok;
}

Bitmap* Bitmap::FromHICON(HICON icon) {
  if (!kvgdi::GdiplusRunning()) return new (std::nothrow) Bitmap(nullptr, GdiplusNotInitialized);
  cairo_surface_t* pixels = KVGetIconSurface(icon);
  if (pixels == nullptr) return new (std::nothrow) Bitmap(nullptr, InvalidParameter);
  // A copy of its own: the icon may be destroyed before the bitmap is saved.
  HICON copy = KVCreateIcon(pixels);
  cairo_surface_destroy(pixels);
  // The temporary icon serves to copy the pixels. This reference keeps the surface alive when
  // DestroyIcon drops the table's own, leaving the Bitmap as owner.
  cairo_surface_t* own = copy != nullptr ? KVGetIconSurface(copy) : nullptr;
  if (copy != nullptr) DestroyIcon(copy);
  return new (std::nothrow) Bitmap(own, own != nullptr ? Ok : OutOfMemory);
}

Bitmap::~Bitmap() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

uint32_t Bitmap::GetWidth() const {
  return surface_ != nullptr ? static_cast<uint32_t>(cairo_image_surface_get_width(surface_)) : 0;
}

uint32_t Bitmap::GetHeight() const {
  return surface_ != nullptr ? static_cast<uint32_t>(cairo_image_surface_get_height(surface_)) : 0;
}

Status Bitmap::Save(const char16_t* path, const CLSID* encoder, const EncoderParameters* parameters) {
  if (path == nullptr) return InvalidParameter;
  // The converted string lives until the inner Save returns, so its pointer stays valid
  // throughout.
  return Save(Utf16ToUtf8(path).c_str(), encoder, parameters);
}

Status Bitmap::Save(const char* path, const CLSID* encoder, const EncoderParameters*) {
  // Comes before the argument checks, so a bitmap that was not made reports its own reason; past
  // this point `surface_` is not null.
  if (status_ != Ok) return status_;
  if (path == nullptr || *path == '\0' || encoder == nullptr) return InvalidParameter;
  if (!kvgdi::GdiplusRunning()) return GdiplusNotInitialized;
  bool installed = false;
  // Tests the current list, so the PNG id is refused while that encoder is switched off.
  for (const EncoderEntry& e : InstalledEncoders()) installed = installed || e.clsid == *encoder;
  if (!installed) return UnknownImageFormat;
  if (*encoder == kPngEncoderClsid) {
    std::string bytes;
    // The whole picture is encoded before the path is touched, so a failure here leaves an
    // existing file as it was.
    if (cairo_surface_write_to_png_stream(surface_, AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS) return GenericError;
    return WriteWhole(path, bytes);
  }
  // Shares `surface_` through an extra reference, which DeleteObject drops below; the picture
  // itself stays with this object.
  HBITMAP bitmap = KVCreateBitmapFromSurface(surface_);
  HDC screen = GetDC(nullptr);
  // SaveBMPToFile reads through a live context, hence the screen one. Any failure on this path,
  // including a missing handle, ends as Win32Error.
  const HRESULT hr = bitmap != nullptr && screen != nullptr ? SaveBMPToFile(path, bitmap, screen) : E_OUTOFMEMORY;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (bitmap != nullptr) DeleteObject(bitmap);
  return SUCCEEDED(hr) ? Ok : Win32Error;
}

}  // namespace Gdiplus

namespace kvgdi {

void SetPngEncoderInstalled(bool installed) { g_png_installed = installed; }

// A snapshot: another thread may start up or shut down as soon as the lock is released.
bool GdiplusRunning() {
  Runtime& runtime = TheRuntime();
  std::lock_guard lock(runtime.mu);
  return !runtime.tokens.empty();
}

}  // namespace kvgdi
