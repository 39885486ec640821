// The "Points" folder of a layer and the icons of its points.
#include <cstdio>
#include <memory>

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/cad/kml_cad_export_session.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdiplus.h"
#include "platform/gdi/image_list.h"
#include "platform/gdi/point_symbols.h"
#include "kml/export/kml_strings.h"

namespace {
constexpr int32_t kPropName = 1, kPropComment = 16, kPropSymbol = 21, kPropColour = 22, kPropCodeEntries = 48;
constexpr int32_t kPropCodesText = 49, kPropNotExported = 114;
constexpr int32_t kPropEntryColour = 12;
// Bit 30 of a symbol or colour says that the code entries supply it; the 30 bits below hold the
// point's own value.
constexpr uint32_t kFromCodes = 0x40000000, kValueBits = 0x3FFFFFFF;

// The symbol a code entry paints: its picture (the host's choice: its
// code's point style).
int32_t EntryImageIndex(IPropertyObject* entry) { return TComPropertyObject(entry).get_image_index(nullptr); }

}  // namespace

// Entries are read only when the symbol comes from the codes, so points with a symbol of their own
// share an icon whatever codes they carry. The order of the entries counts in the comparison, as
// it decides which symbol is painted on top.
TKmlCADExportSession::IconLook TKmlCADExportSession::LookOf(IPropertyObject* point) {
  IconLook look;
  look.symbol = GetPropertyULong(point, kPropSymbol);
  look.colour = GetPropertyULong(point, kPropColour);
  if ((look.symbol & kFromCodes) != 0) {
    for (const auto& entry : kml::MembersOf(point, kPropCodeEntries, nullptr))
      look.entries.emplace_back(EntryImageIndex(entry.Get()), GetPropertyULong(entry.Get(), kPropEntryColour) & kValueBits);
  }
  return look;
}

// Only looks the icon up: on S_FALSE nothing is drawn and `path` is left as it was.
HRESULT TKmlCADExportSession::FindCachedIcon(IPropertyObject* point, std::string* path) const {
  const IconLook look = LookOf(point);
  for (const CachedIcon& cached : icon_cache_) {
    if (cached.look == look) {
      *path = cached.path;
      return S_OK;
    }
  }
  return S_FALSE;
}

// Points that look alike get one file: the first draws and numbers it, later ones find its path by
// comparing looks, not points. The search is linear in the number of different looks.
HRESULT TKmlCADExportSession::GetPointIcon(IPropertyObject* point, std::string* path) {
  const IconLook look = LookOf(point);
  for (const CachedIcon& cached : icon_cache_) {
    if (cached.look == look) {
      *path = cached.path;
      return S_OK;
    }
  }
  // Drawn into a transparent 16 x 16 picture; the image list turns it into
  // an icon, which GDI+ saves as PNG.
  constexpr int kIconSize = 16;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kIconSize, kIconSize);
  // Either call can fail alone, so whichever object was made is released before leaving.
  if (dc == nullptr || bitmap == nullptr) {
    if (dc != nullptr) DeleteDC(dc);
    if (bitmap != nullptr) DeleteObject(bitmap);
    return E_OUTOFMEMORY;
  }
  HGDIOBJ before = SelectObject(dc, bitmap);
  const CPoint centre{kIconSize / 2, kIconSize / 2};
  if ((look.symbol & kFromCodes) != 0) {
    // Entries are painted in order around the same centre, later ones over earlier ones. A colour
    // of 0x400000FF gives each entry its own colour, while 0x000000FF paints them all in 0xFF.
    for (const auto& [symbol, entry_colour] : look.entries) {
      const uint32_t colour = (look.colour & kFromCodes) != 0 ? entry_colour : look.colour & kValueBits;
      KVPaintPointImage(dc, centre, static_cast<uint32_t>(symbol), colour, 1.0);
    }
  } else {
    KVPaintPointImage(dc, centre, look.symbol & kValueBits, look.colour & kValueBits, 1.0);
  }
  // The bitmap has to leave the DC first: GDI does not delete a bitmap that is still selected into
  // one.
  SelectObject(dc, before);
  DeleteDC(dc);
  HIMAGELIST list = ImageList_Create(kIconSize, kIconSize, ILC_COLOR32 | ILC_MASK, 1, 1);
  // If the image list or the icon cannot be made, `icon` stays null and no picture is saved, but
  // the path is still numbered and cached below.
  HICON icon = nullptr;
  if (list != nullptr && ImageList_AddMasked(list, bitmap, RGB(0, 0, 0)) >= 0)
    icon = ImageList_GetIcon(list, 0, ILD_TRANSPARENT);
  std::unique_ptr<Gdiplus::Bitmap> picture(icon != nullptr ? Gdiplus::Bitmap::FromHICON(icon) : nullptr);
  if (icon != nullptr) DestroyIcon(icon);
  DeleteObject(bitmap);
  if (list != nullptr) ImageList_Destroy(list);

  // Counted up before use, so the first icon of a run is 1.png.
  ++icon_counter_;
  *path = output_folder_ + "/" + std::to_string(icon_counter_) + ".png";
  // A failed save is not the export's failure: the file refers to the icon
  // all the same.
  if (picture) picture->Save(path->c_str(), &png_encoder_);
  icon_cache_.push_back({point, look, *path});
  return S_OK;
}

// Returns S_FALSE without a folder for an empty list. A stop also returns S_FALSE, before the
// folder joins the layer, so the placemarks made so far are dropped.
HRESULT TKmlCADExportSession::WritePoints(kml::Node layer_folder, const kml::ObjectList& points) {
  if (points.empty()) return S_FALSE;
  kml::NodePtr folder = tree_->NewElement("Folder");
  if (!folder) return E_OUTOFMEMORY;
  HRESULT hr = AddName(folder.get(), LoadModuleString(kml::strings::kPoints));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = AddVisibility(folder.get()))) return hr;
  const std::string height_and_code = LoadModuleString(kml::strings::kHeightAndCode);
  const std::string height_only = LoadModuleString(kml::strings::kHeight);
  const std::string code_only = LoadModuleString(kml::strings::kCode);
  const std::string comment_prefix = LoadModuleString(kml::strings::kCommentPrefix);
  size_t n = 0;
  for (const auto& held : points) {
    ++n;
    IPropertyObject* point = held.Get();
    if (StopRequested()) return S_FALSE;
    hr = IsObjectRejected(point);
    if (FAILED(hr)) return hr;
    // Rejected, marked and unplaced points are left out before GetPointIcon is called, so they
    // neither create an icon file nor report progress.
    if (hr != 0) continue;
    if (GetPropertyByte(point, kPropNotExported) != 0) continue;
    const std::optional<kml::Position> position = ObjectPosition(point);
    if (!position) continue;
    kml::NodePtr placemark = tree_->NewElement("Placemark");
    if (!placemark) return E_OUTOFMEMORY;
    if (show_point_name_ && FAILED(hr = AddName(placemark.get(), GetPropertyString(point, kPropName)))) return hr;
    if (FAILED(hr = AddVisibility(placemark.get()))) return hr;

    std::string description;
    // A point without a code falls back to the height text alone, or to nothing when heights are
    // off. Height 12.5 and code K fill both places of the combined text. The code is escaped
    // before it is inserted, so the module text itself is not.
    if (show_point_code_) {
      const std::string code = kml::HtmlEscaped(GetPropertyString(point, kPropCodesText));
      if (show_point_height_)
        description = code.empty() ? kml::FormatModuleText(height_only, {position->height}) : kml::FormatModuleText(height_and_code, {position->height, code});
      else if (!code.empty())
        description = kml::FormatModuleText(code_only, {code});
    } else if (show_point_height_) {
      description = kml::FormatModuleText(height_only, {position->height});
    }
    const std::string comment = GetPropertyString(point, kPropComment);
    // The comment does not depend on the show flags. The line break goes in only when a height or
    // code stands before it.
    if (!comment.empty()) {
      if (!description.empty()) description += "\r\n";
      description += comment_prefix + kml::HtmlEscaped(comment);
    }
    // The limit applies to the joined and escaped text; an empty description gets no element at
    // all.
    if (!description.empty() &&
        FAILED(hr = AddDescription(placemark.get(), kml::LimitCharacters(description, kml::kDescriptionLimit))))
      return hr;

    std::string icon;
    if (FAILED(hr = GetPointIcon(point, &icon))) return hr;
    if (FAILED(hr = AddIconStyle(placemark.get(), icon))) return hr;
    kml::NodePtr geometry = tree_->NewElement("Point");
    if (!geometry) return E_OUTOFMEMORY;
    if (FAILED(hr = AddAltitudeMode(geometry.get(), extend_to_ground_))) return hr;
    if (FAILED(hr = AddTextElement(geometry.get(), "coordinates", kml::FormatPosition(*position)))) return hr;
    kml::Tree::Append(placemark.get(), std::move(geometry));
    kml::Tree::Append(folder.get(), std::move(placemark));
    // Counts the position in the list, skipped points included: the third of four points reports
    // 75.
    ReportProgress(static_cast<uint16_t>(n * 100 / points.size()));
  }
  kml::Tree::Append(layer_folder, std::move(folder));
  return S_OK;
}
