#include "platform/gdi/bmp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/com/win32_errors.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

void Put16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

HRESULT ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case ENOSPC:
    case EDQUOT:
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENAMETOOLONG:
      return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    case EFBIG:  // past a file-size limit: said so, not as a device failing
      return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    default:
      return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
  }
}

// The whole file in memory: a picture of a view is a few megabytes at most,
// and one write keeps a failure from leaving half a file behind unnoticed.
bool EncodeBmp(cairo_surface_t* surface, std::vector<unsigned char>& out) {
  const uint32_t width = static_cast<uint32_t>(cairo_image_surface_get_width(surface));
  const uint32_t height = static_cast<uint32_t>(cairo_image_surface_get_height(surface));
  const uint64_t stride = (uint64_t{width} * 3 + 3) & ~uint64_t{3};
  const uint64_t image_size = stride * height;
  if (image_size + kFileHeaderSize + kInfoHeaderSize > 0xFFFFFFFFu) return false;
  out.reserve(static_cast<size_t>(image_size) + kFileHeaderSize + kInfoHeaderSize);
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(image_size) + kFileHeaderSize + kInfoHeaderSize);
  Put32(out, 0);  // two reserved words
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  // BITMAPINFOHEADER
  Put32(out, kInfoHeaderSize);
  Put32(out, width);
  Put32(out, height);  // positive: rows bottom-up
  Put16(out, 1);       // planes
  Put16(out, 24);      // bits per pixel
  Put32(out, 0);       // BI_RGB
  Put32(out, static_cast<uint32_t>(image_size));
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, 0);  // colours used
  Put32(out, 0);  // important colours
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t source_stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  for (uint32_t row = height; row-- > 0;) {
    const auto* pixels = reinterpret_cast<const uint32_t*>(data + source_stride * row);
    for (uint32_t x = 0; x < width; ++x) {
      out.push_back(static_cast<unsigned char>(pixels[x]));        // blue
      out.push_back(static_cast<unsigned char>(pixels[x] >> 8));   // green
      out.push_back(static_cast<unsigned char>(pixels[x] >> 16));  // red
    }
    for (uint64_t pad = uint64_t{width} * 3; pad < stride; ++pad) out.push_back(0);
  }
  return true;
}

HRESULT WriteWhole(const char* path, const std::vector<unsigned char>& bytes) {
  bool created = false;
  int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // the umask decides
    created = fd >= 0;
  }
  if (fd < 0) return ErrorOfErrno(errno);
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return S_OK;
  if (created) unlink(path);
  return ErrorOfErrno(error);
}

}  // namespace

HRESULT SaveBMPToFile(const char* path, HBITMAP bitmap, HDC dc) {
  if (path == nullptr || !KVIsDC(dc)) return E_INVALIDARG;
  cairo_surface_t* surface = KVGetBitmapSurface(bitmap);
  if (surface == nullptr) return E_INVALIDARG;
  std::vector<unsigned char> bytes;
  const bool encoded = EncodeBmp(surface, bytes);
  cairo_surface_destroy(surface);
  if (!encoded) return E_INVALIDARG;
  return WriteWhole(path, bytes);
}
