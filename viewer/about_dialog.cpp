/*
 * Fills the about box and supplies the texts it shows. The constructor places pictures, texts, the
 * licence field and the OK button in a grid of rows, while OnInitDialog does what needs a live
 * window: the small icon and the licence text. An empty path argument falls back to the running
 * program or to the application folder. The licence field exists only if its file could be opened,
 * so later steps test licence_elem_ before they use it.
 */
#include "viewer/about_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "framework/module/module_instance.h"
#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/gtk/icon_element.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_strings.h"

namespace reportshow {
namespace {

// The licence field: multi-line, scrolling vertically, read-only, in a
// child window with a vertical scroll bar.
constexpr uint32_t kLicenceStyle = 0x50200844;
// FormatLongDate adds one byte for the terminating zero, so 127 characters fit and 128 give an
// empty result.
constexpr size_t kMaxDateText = 127;

// The long date form, as an English system writes it ("Sunday, December
// 13, 2026").
constexpr char kLongDate[] = "%A, %B %-d, %Y";

// The program's pictures mark their ground with magenta (0xRRGGBB).
constexpr uint32_t kMagenta = 0xFF00FF;

// The module's bitmap drawn at `size` by `size` pixels, its magenta
// ground see-through, as an icon; null without the bitmap.
HICON ScaledPictureIcon(HINSTANCE module, uint32_t bitmap_id, int32_t size) {
  HBITMAP bitmap = LoadBitmap(module, bitmap_id);
  if (bitmap == nullptr) return nullptr;
  cairo_surface_t* source = KVGetBitmapSurface(bitmap);
  // The surface is still used after the bitmap handle is deleted and is released separately below.
  DeleteObject(bitmap);
  if (source == nullptr) return nullptr;
  // The ground made transparent before scaling, so the edges blend into
  // whatever the picture is shown on.
  cairo_surface_t* masked = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                                        cairo_image_surface_get_height(source));
  cairo_t* copy = cairo_create(masked);
  cairo_set_source_surface(copy, source, 0, 0);
  // SOURCE replaces the target pixels, alpha included, instead of blending over them.
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_paint(copy);
  cairo_destroy(copy);
  cairo_surface_destroy(source);
  // Cairo wants pending drawing flushed before the pixels are touched directly, and mark_dirty
  // after they were changed.
  cairo_surface_flush(masked);
  unsigned char* row = cairo_image_surface_get_data(masked);
  // Rows advance by the stride, which may be wider than the pixels. The comparison leaves out the
  // alpha byte, so magenta matches at any opacity; zero is fully transparent in premultiplied
  // ARGB.
  for (int y = 0; y < cairo_image_surface_get_height(masked); ++y, row += cairo_image_surface_get_stride(masked)) {
    auto* pixels = reinterpret_cast<uint32_t*>(row);
    for (int x = 0; x < cairo_image_surface_get_width(masked); ++x)
      if ((pixels[x] & 0x00FFFFFF) == kMagenta) pixels[x] = 0;
  }
  cairo_surface_mark_dirty(masked);
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* draw = cairo_create(scaled);
  // Each axis has its own factor: a 32 by 16 picture at size 16 is scaled by 0.5 and 1.0, so it
  // fills the square rather than keeping its proportions.
  cairo_scale(draw, static_cast<double>(size) / cairo_image_surface_get_width(masked),
              static_cast<double>(size) / cairo_image_surface_get_height(masked));
  cairo_set_source_surface(draw, masked, 0, 0);
  // The filter belongs to the source pattern, so it can only be set after the source.
  cairo_pattern_set_filter(cairo_get_source(draw), CAIRO_FILTER_GOOD);
  cairo_paint(draw);
  cairo_destroy(draw);
  cairo_surface_destroy(masked);
  HICON icon = KVCreateIcon(scaled);
  cairo_surface_destroy(scaled);
  return icon;
}

}  // namespace

std::string ProgramPath() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string FormatLongDate(const std::string& format, std::time_t when) {
  std::string pattern;
  for (size_t i = 0; i < format.size(); ++i) {
    // Doubled percent signs are taken as a pair first. In "%%#x" the second sign must not start a
    // "%#x"; strftime then prints "%#x" literally.
    if (format.compare(i, 2, "%%") == 0) {
      pattern += "%%";
      ++i;
    } else if (format.compare(i, 3, "%#x") == 0) {
      // The "-" in its "%-d" is a glibc extension that drops the padding: the 5th reads "5", not
      // "05".
      pattern += kLongDate;
      i += 2;
    } else {
      pattern += format[i];
    }
  }
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  char text[kMaxDateText + 1];
  // When the text does not fit, strftime returns 0 and leaves the buffer unspecified, so only the
  // length decides what is returned.
  const size_t length = std::strftime(text, sizeof text, pattern.c_str(), &local);
  return std::string(text, length);
}

std::string BuildDateText(const std::string& program_path) {
  struct stat info {};
  if (program_path.empty() || stat(program_path.c_str(), &info) != 0) return {};
  // The date is the file's modification time, so touching the file changes what is shown.
  return FormatLongDate(ViewerString(IDS_BUILD_DATE), info.st_mtime);
}

// An empty file gives an empty string, not nullopt, so the dialog still gets its licence field.
std::optional<std::string> ReadLicenceText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

CAboutDlg::CAboutDlg(HWND parent, const std::string& program_path, const std::string& licence_path)
    : CElementDialog(parent, ViewerString(IDS_ABOUTBOX), GetModuleInstance(), true, 2000) {
  HINSTANCE instance = GetModuleInstance();
  auto text = [instance](const std::string& line) { return new CStaticDialogElem(line, -1, 0, instance); };

  CContainerDialogElem& root = GetRoot();
  root.SetRowsCount(kRows);
  root.AddItem(new CIconDialogElem("", IDR_MAINFRAME, false, instance), 0, 0.5, false);
  root.AddItem(text(ViewerString(IDS_VERSION)), 0, 0.5, false);
  for (int32_t line = 0; line < 3; ++line)
    root.AddItem(text(ViewerString(IDS_LEGAL_1 + static_cast<uint32_t>(line))), 1 + line, 1, false);
  root.AddItem(text(BuildDateText(program_path.empty() ? ProgramPath() : program_path)), 4, 0.6, false);

  std::optional<std::string> licence =
      ReadLicenceText(licence_path.empty() ? GetAppDir() + "license.txt" : licence_path);
  if (licence) {
    licence_ = std::move(*licence);
    licence_elem_ = new CEditDialogElem("", IDC_LICENCE, 0, instance, kLicenceStyle);
    licence_elem_->SetNormalSize(CSize{400, 16});
    root.AddItem(licence_elem_, kLicenceRow, 1, false);
  }
  root.AddItem(new CButtonDialogElem(ViewerString(IDS_OK), IDOK, 0, instance), 6, 1, false);
  // The licence row alone gets a share of 1.0. Without a licence the loop still passes over row 5,
  // which then keeps the share it had.
  for (int32_t row = 0; row < kRows; ++row) {
    if (row != kLicenceRow) root.SetRowPerCent(row, 0.0);
  }
  if (licence_elem_ != nullptr) root.SetRowPerCent(kLicenceRow, 1.0);
}

CAboutDlg::~CAboutDlg() {
  // The window goes first, so it no longer refers to the icon when that is freed.
  DestroyWindow();
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
}

bool CAboutDlg::OnInitDialog() {
  // The base class runs first because the steps below need the window and its controls. Its result
  // is returned unchanged, so a missing picture does not fail the dialog.
  const bool result = CElementDialog::OnInitDialog();
  SetSmallIcon();
  if (licence_elem_ != nullptr) licence_elem_->PutInput(licence_);
  return result;
}

void CAboutDlg::SetSmallIcon() {
  HICON icon = ScaledPictureIcon(GetModuleInstance(), IDR_MAINFRAME, GetSystemMetrics(SM_CXSMICON));
  if (icon == nullptr) return;
  // WM_SETICON returns the icon it replaces. The old icons are freed only after the new one is in
  // place, so the window does not point at a freed handle.
  auto before =
      reinterpret_cast<HICON>(SendMessage(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  // On a repeated call `before` can be small_icon_ itself; the comparison keeps it from being
  // freed twice.
  if (before != nullptr && before != small_icon_) DestroyIcon(before);
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  small_icon_ = icon;
}

}  // namespace reportshow
