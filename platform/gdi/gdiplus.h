// The GDI+ calls the icon writers make: start-up and shutdown, the list of
// image encoders, a bitmap made from an icon and saved through an encoder.
// Two encoders are installed: "image/bmp" (24-bit BMP, as SaveBMPToFile
// writes it) and "image/png" (8-bit RGBA PNG written by cairo); a test seam
// removes the PNG encoder.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/com.h"
#include "platform/gdi/gdi.h"

namespace Gdiplus {

enum Status : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18,
};

using DebugEventProc = void (*)(int32_t level, char* message);

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = 0;
  BOOL SuppressExternalCodecs = 0;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};

// Each successful start-up gives a token that one shutdown ends; GDI+ is
// running while any token is live. InvalidParameter for a version other
// than 1 or a null token or input.
Status GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Ends the start-up of `token`; an unknown token does nothing.
void GdiplusShutdown(uintptr_t token);

struct ImageCodecInfo {
  CLSID Clsid{};
  GUID FormatID{};
  const char16_t* CodecName = nullptr;
  const char16_t* DllName = nullptr;
  const char16_t* FormatDescription = nullptr;
  const char16_t* FilenameExtension = nullptr;
  const char16_t* MimeType = nullptr;
  uint32_t Flags = 0;
  uint32_t Version = 0;
  uint32_t SigCount = 0;
  uint32_t SigSize = 0;
  const uint8_t* SigPattern = nullptr;
  const uint8_t* SigMask = nullptr;
};

// The number of installed encoders and the bytes GetImageEncoders needs for
// them (the records, then their texts). GdiplusNotInitialized while GDI+
// is not running.
Status GetImageEncodersSize(uint32_t* count, uint32_t* size);
// Fills `encoders` (a buffer of `size` bytes, as GetImageEncodersSize
// answered) with `count` records whose texts point into the same buffer.
// InvalidParameter when count or size do not match the installed list.
Status GetImageEncoders(uint32_t count, uint32_t size, ImageCodecInfo* encoders);

inline constexpr CLSID kBmpEncoderClsid = MakeGuid("557CF400-1A04-11D3-9A73-0000F81EF32E");
inline constexpr CLSID kPngEncoderClsid = MakeGuid("557CF406-1A04-11D3-9A73-0000F81EF32E");

struct EncoderParameters;

// A picture in memory (ARGB32).
class Bitmap {
 public:
  // A new bitmap with a copy of the icon's pixels. Always a bitmap (null
  // only when memory runs out); GetLastStatus tells whether it was made:
  // InvalidParameter for a handle that is no icon with pixels,
  // GdiplusNotInitialized while GDI+ is not running.
  static Bitmap* FromHICON(HICON icon);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  Status GetLastStatus() const { return status_; }
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  // Writes the picture to `path` through the encoder `encoder` (one of the
  // installed encoders); `parameters` is not used. The file is written
  // whole or not at all. A bitmap that was not made answers its status;
  // UnknownImageFormat for an encoder not installed; Win32Error when the
  // file cannot be written.
  Status Save(const char16_t* path, const CLSID* encoder, const EncoderParameters* parameters = nullptr);
  Status Save(const char* path_utf8, const CLSID* encoder, const EncoderParameters* parameters = nullptr);

 private:
  Bitmap(cairo_surface_t* surface, Status status) : surface_(surface), status_(status) {}
  cairo_surface_t* surface_;  // owned; null when the bitmap was not made
  Status status_;
};

}  // namespace Gdiplus

namespace kvgdi {
// Test seams: whether the PNG encoder is installed (it is by default), and
// whether GDI+ is running.
void SetPngEncoderInstalled(bool installed);
bool GdiplusRunning();
}  // namespace kvgdi
