/*
 * Gives host objects the small interfaces that drawing code reads: one tear-off turns a few
 * properties into a picture number, another presents a flat run of numbers as coordinate points.
 * The image lists come from one shared painter fed with symbol and colour pairs, and the order of
 * those pairs must follow the picture numbers of the first tear-off. Both tear-offs read the
 * object's properties again at each call and keep no copy, so a changed property shows at the next
 * read.
 */
#include "platform/host/objects/host_drawing_faces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/framework/stored_value.h"
#include "platform/gdi/image_list.h"
#include "platform/gdi/point_symbols.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_property_ids.h"
#include "platform/host/objects/host_tear_off.h"

namespace {

constexpr int32_t kPropPointTypeFlags = 14;
constexpr uint32_t kPointKinematicFlags = 0x004 | 0x800;
constexpr int32_t kPropCodeEntryCode = 20;
constexpr int32_t kPropCodePointStyle = 11;
// Dropping the top two bits also keeps the number non-negative as an int32_t, so a symbol cannot
// be mistaken for the -1 that means no picture.
constexpr uint32_t kSymbolMask = 0x3FFFFFFF;
constexpr int32_t kPropRaySolution = 60;

// These numbers are positions in the lists built at the end of the file; adding or moving one
// needs the same change there.
enum PointPicture : int32_t { kPointOrdinary = 0, kPointKinematic = 1 };
enum RayPicture : int32_t { kRayFixed = 0, kRayFloat = 1, kRayOther = 2 };

// A value read as an unsigned number; nullopt-like false when absent.
bool ReadUnsigned(IPropertyObject* object, int32_t id, uint32_t* out) {
  // On false *out is left alone, so callers set it to 0 first and can ignore the result where a
  // missing value means 0.
  TStoredBinValue value;
  if (object->get_Value(id, &value, 0) != S_OK || value.GetDescr().size == 0) return false;
  const _bin_value_descr d = value.GetDescr();
  uint64_t raw = 0;
  // Copies at most eight bytes into a zeroed integer, so a shorter value is widened with zeros and
  // never sign-extended.
  std::memcpy(&raw, value.GetData(), std::min<size_t>(d.size, sizeof raw));
  *out = static_cast<uint32_t>(raw);
  return true;
}

class ImageIndexFace final : public THostTearOff<IPropertyObjectImageIndex> {
 public:
  using THostTearOff::THostTearOff;
  HRESULT GetImageIndex(IObjectFilter*, int32_t* index) override {
    if (index == nullptr) return E_POINTER;
    *index = -1;
    IPropertyObject* object = Object();
    if (object->is_GUID(CLSID_HostPointCode) == S_OK) {
      ComPtr<IPropertyObject> code;
      uint32_t style = 0;
      // A missing code or style leaves *index at -1.
      if (FAILED(object->get_Object(kPropCodeEntryCode, &code, 0)) || !code ||
          !ReadUnsigned(code.Get(), kPropCodePointStyle, &style))
        return S_FALSE;
      *index = static_cast<int32_t>(style & kSymbolMask);
      return S_OK;
    }
    if (object->is_GUID(CLSID_HostAutoTopoObservation) == S_OK) {
      uint32_t solution = 0;
      ReadUnsigned(object, kPropRaySolution, &solution);
      // The high four bits are tested first: 0x0C is fixed and 0x04 float, but 0xFC is other
      // although its low bits alone say fixed. A missing solution reads as 0 and is other too.
      const uint32_t kind = solution & 0x0C;
      *index = (solution & 0xF0) == 0xF0 ? kRayOther
               : kind == 0x0C            ? kRayFixed
               : kind != 0               ? kRayFloat
                                         : kRayOther;
      return S_OK;
    }
    if (object->is_GUID(CLSID_HostPoint) == S_OK) {
      uint32_t flags = 0;
      ReadUnsigned(object, kPropPointTypeFlags, &flags);
      *index = (flags & kPointKinematicFlags) ? kPointKinematic : kPointOrdinary;
      return S_OK;
    }
    return S_FALSE;
  }
};

// The vertices under 2, three elements each.
class VertexListFace final : public THostTearOff<IGeoCoordPoint, IGeoCoordPointList> {
 public:
  using THostTearOff::THostTearOff;

  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) override {
    if (out == nullptr) return E_POINTER;
    // Without this test an empty list would come back as E_INVALIDARG from ReadCoordPointAt
    // instead of a cleared point and S_FALSE.
    if (CoordPointCount() == 0) {
      *out = GeoCoordPoint();
      return S_FALSE;
    }
    return ReadCoordPointAt(0, flags, out);
  }
  HRESULT WriteCoordPoint(const GeoCoordPoint&) override { return E_NOTIMPL; }

  uint32_t CoordPointCount() override {
    uint32_t elements = 0;
    // A failed read counts as no vertices, so the caller sees an empty list and not an error.
    if (FAILED(Object()->get_ValueDims(host_ids::kSurfaceVertices, &elements))) return 0;
    return elements / 3;
  }
  HRESULT ReadCoordPointAt(uint32_t index, uint32_t, GeoCoordPoint* out) override {
    if (out == nullptr) return E_POINTER;
    if (index >= CoordPointCount()) return E_INVALIDARG;
    double c[3]{};
    for (int d = 0; d < 3; ++d) {
      TStoredBinValue value;
      // Vertex 2 reads elements 6, 7 and 8; the index check above keeps all three inside the
      // property.
      HRESULT hr = Object()->get_Value(host_ids::kSurfaceVertices, &value, static_cast<int32_t>(index * 3 + d));
      if (FAILED(hr)) return hr;
      // A value that is not eight bytes long leaves its coordinate at 0.
      if (value.GetDescr().size == sizeof(double)) std::memcpy(&c[d], value.GetData(), sizeof(double));
    }
    // Detach gives up the smart pointer, so this reference is held until the process ends.
    static IGeoCoordSystem* const wgs84 = CreateWgs84Datum().Detach();  // shared by every vertex
    constexpr double kRadian = std::numbers::pi / 180.0;
    *out = GeoCoordPoint(wgs84, c[0] * kRadian, c[1] * kRadian, c[2], geo::kGeodeticComplete);
    return S_OK;
  }

 private:
};

// One 16x16 icon a picture: the CAD symbol in its colour on transparency.
HRESULT MakeImageList(const std::vector<std::pair<uint32_t, COLORREF>>& pictures, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A picture's place in the vector becomes its index in the list, which the caller owns on
  // success.
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, static_cast<int32_t>(pictures.size()), 1);
  if (list == nullptr) return E_OUTOFMEMORY;
  HDC dc = CreateCompatibleDC(nullptr);
  HRESULT hr = dc != nullptr ? S_OK : E_OUTOFMEMORY;
  for (const auto& [symbol, colour] : pictures) {
    if (FAILED(hr)) break;
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 16, 16);
    if (bitmap == nullptr) {
      hr = E_OUTOFMEMORY;
      break;
    }
    HGDIOBJ before = SelectObject(dc, bitmap);
    KVPaintPointImage(dc, CPoint{8, 8}, symbol, colour, 1.0);
    // The bitmap has to leave the device context before the image list reads it and before it can
    // be deleted.
    SelectObject(dc, before);
    // Colour 0 is the mask: black pixels turn transparent, so a symbol painted in pure black would
    // vanish.
    if (ImageList_AddMasked(list, bitmap, 0) < 0) hr = E_FAIL;
    DeleteObject(bitmap);
  }
  if (dc != nullptr) DeleteDC(dc);
  if (FAILED(hr)) {
    ImageList_Destroy(list);
    return hr;
  }
  *out = list;
  return S_OK;
}

}  // namespace

HRESULT CreateImageIndexFace(IPropertyObject* object, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* face = new (std::nothrow) ImageIndexFace(object);
  if (face == nullptr) return E_OUTOFMEMORY;
  *out = static_cast<IPropertyObjectImageIndex*>(face);
  return S_OK;
}

HRESULT CreateVertexListFace(IPropertyObject* object, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* face = new (std::nothrow) VertexListFace(object);
  if (face == nullptr) return E_OUTOFMEMORY;
  // QueryInterface adds the caller's reference and Release drops the one from creation, so an
  // unsupported iid destroys the face here.
  const HRESULT hr = face->QueryInterface(iid, out);
  face->Release();
  return hr;
}

// COLORREF is 0x00BBGGRR.
HRESULT CreatePointImageList(void** out) {
  return MakeImageList({{3, 0x000000FF} /* ordinary: red circle */, {1, 0x00FF0000} /* kinematic: blue cross */},
                       out);
}

HRESULT CreateRayImageList(void** out) {
  // The order is that of RayPicture. All three share symbol 2 and differ by colour alone:
  // 0x0000A5FF is red FF, green A5, blue 00.
  return MakeImageList({{2, 0x00008000} /* fixed: green x */, {2, 0x0000A5FF} /* float: orange x */,
                        {2, 0x00808080} /* other: grey x */},
                       out);
}
