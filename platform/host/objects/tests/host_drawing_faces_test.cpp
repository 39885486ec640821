// What the CAD and map writers read of the host besides plain values:
// pictures and their image lists, vertices by index, road elements' points
// and the time texts of level and tape work.
#include <cmath>
#include <numbers>

#include "platform/framework/image_index.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/wrappers.h"
#include "platform/gdi/image_list.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_property_ids.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/objcore/gps_time.h"

namespace {

struct DrawingFacesTest : HostModelTest {
  ComPtr<IPropertyObject> Point(uint32_t type_flags) {
    ComPtr<IPropertyObject> p = New(CLSID_HostPoint);
    p->set_Value(14, Of(kBinUnsigned, type_flags), 0, 0, nullptr);
    return p;
  }
  // Writes the numbers one after another as elements 0, 1, 2 and so on, three to a vertex. The
  // count need not be a multiple of three, which lets a test leave a vertex incomplete.
  ComPtr<IPropertyObject> WithVertices(REFCLSID clsid, std::initializer_list<double> values) {
    ComPtr<IPropertyObject> o = New(clsid);
    int32_t i = 0;
    for (double v : values) EXPECT_EQ(o->set_Value(host_ids::kSurfaceVertices, Of(kBinFloat, v), i++, 0, nullptr), S_OK);
    return o;
  }
};

TEST_F(DrawingFacesTest, PicturesFollowPointKindCodeStyleAndRaySolution) {
  ComPtr<IPropertyObject> code = New(CLSID_HostCode);
  // The entry's picture is expected to be 5: the high bit 0x40000000 has to be masked off before
  // the style serves as an index.
  code->set_Value(11, Of(kBinUnsigned, uint32_t{0x40000005}), 0, 0, nullptr);
  ComPtr<IPropertyObject> entry = New(CLSID_HostPointCode);
  entry->set_Object(20, code.Get(), 0, nullptr, -1);
  ComPtr<IPropertyObject> unstyled_code = New(CLSID_HostCode);
  ComPtr<IPropertyObject> entry_of_unstyled = New(CLSID_HostPointCode);
  entry_of_unstyled->set_Object(20, unstyled_code.Get(), 0, nullptr, -1);
  ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
  // The rays share one run and none is given an element number in 58, yet each must show its own
  // solution: 0x0C, 0x08 and 0xFC have to give pictures 0, 1 and 2.
  auto ray_with = [&](uint16_t solution) {
    ComPtr<IPropertyObject> ray = New(CLSID_HostAutoTopoObservation);
    ray->set_Object(57, run.Get(), 0, nullptr, -1);
    ray->set_Value(60, Of(kBinUnsigned, solution), 0, 0, nullptr);
    return ray;
  };
  struct Case {
    const char* what;
    ComPtr<IPropertyObject> object;
    int32_t index;
  };
  // In 0x800 | 0x001 the second bit alone would give picture 0, so the case also fixes which bit
  // wins. An index of -1 means no picture, and an entry gets it both without a code and with a
  // code that has no style.
  const Case cases[] = {
      {"an ordinary point", Point(0x001), 0},
      {"a point measured kinematically", Point(0x004), 1},
      {"a point of a stop-and-go run", Point(0x800 | 0x001), 1},
      {"a code entry: its code's style without the flag bits", entry, 5},
      {"a code entry whose code has no style", entry_of_unstyled, -1},
      {"a code entry without a code", New(CLSID_HostPointCode), -1},
      {"a fixed ray", ray_with(0x0C), 0},
      {"a float ray", ray_with(0x08), 1},
      {"a failed ray", ray_with(0xFC), 2},
      {"a line has no picture", New(CLSID_HostLine), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TComPropertyObject(c.object.Get()).get_image_index(), c.index) << c.what;
  // A wrapper around no object has to answer -1 as well, so a caller need not test for null before
  // asking.
  EXPECT_EQ(TComPropertyObject().get_image_index(), -1);
}

TEST_F(DrawingFacesTest, PointAndRayClassesHandOutSmallIconsOnTransparency) {
  struct Case {
    CLSID clsid;
    int32_t count;
    uint32_t first_colour;
  };
  for (const Case& c : {Case{CLSID_HostPoint, 2, 0xFF0000}, Case{CLSID_HostAutoTopoObservation, 3, 0x008000}}) {
    TComPropertyObjectFactory factory(c.clsid);
    // The factory hands the list over as an untyped pointer, and the caller owns it: each list
    // made here is released by ImageList_Destroy once its pixels have been read.
    auto list = static_cast<HIMAGELIST>(factory.create_image_list(kImageListSmallIcons));
    ASSERT_NE(list, nullptr);
    int32_t width = 0, height = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &width, &height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(ImageList_GetImageCount(list), c.count);
    uint32_t rgb = 0;
    // Starts at 255, the opposite of the expected 0, so a call that left alpha untouched would
    // fail the check.
    uint8_t alpha = 255;
    EXPECT_TRUE(ImageList_GetPixel(list, 0, 0, 0, &rgb, &alpha));
    EXPECT_EQ(alpha, 0) << "the corner is transparent";
    // Every picture paints something opaque in its own colour.
    for (int32_t image = 0; image < c.count; ++image) {
      int opaque = 0;
      uint32_t colour = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
          if (ImageList_GetPixel(list, image, x, y, &rgb, &alpha) && alpha == 255) {
            ++opaque;
            // Ends up as the colour of the last opaque pixel in row order, and is compared for
            // image 0 only. Partly transparent pixels are left out, since their colour may be
            // blended.
            colour = rgb;
          }
      EXPECT_GT(opaque, 0) << "image " << image;
      if (image == 0) EXPECT_EQ(colour, c.first_colour);
    }
    ImageList_Destroy(list);
    EXPECT_EQ(factory.create_image_list(1), nullptr) << "kind 2 is the only kind";
  }
  // A class without pictures gives null even for the kind that the other two accept.
  EXPECT_EQ(TComPropertyObjectFactory(CLSID_HostLine).create_image_list(kImageListSmallIcons), nullptr);
}

// Reads the same numbers through two interfaces, one that counts the vertices and one that reads a
// vertex by index. Eight numbers make 8 / 3 = 2 vertices, with 1.0 and 2.0 left over.
TEST_F(DrawingFacesTest, SurfaceAndContourVerticesAreReadByIndexInWgs84) {
  for (const CLSID& clsid : {CLSID_HostSurface, CLSID_HostContourLine}) {
    // Two whole vertices and a trailing part of a third.
    ComPtr<IPropertyObject> o = WithVertices(clsid, {35.5, 139.25, 10.0, -12.75, -45.5, -3.25, 1.0, 2.0});
    ComPtr<IGeoCoordPoint> face;
    ASSERT_EQ(o->QueryInterface(IID_OF(IGeoCoordPoint), face.AsVoidOut()), S_OK);
    ComPtr<IGeoCoordPointList> list;
    ASSERT_EQ(o->QueryInterface(IID_OF(IGeoCoordPointList), list.AsVoidOut()), S_OK);
    EXPECT_EQ(list->CoordPointCount(), 2u);
    ComPtr<IGeoCoordSystem> wgs84 = CreateWgs84Datum();
    const double expected[2][3] = {{35.5, 139.25, 10.0}, {-12.75, -45.5, -3.25}};
    for (uint32_t i = 0; i < 2; ++i) {
      GeoCoordPoint point = GeoCoordPoint::AtIndex(face.Get(), i);
      // Checked before the conversion, because an index past the end gives a point with nothing
      // present rather than an error, as index 2 shows below.
      ASSERT_EQ(point.GetPresent(), geo::kPresentMask) << i;
      GeoCoordPoint geodetic;
      ASSERT_TRUE(point.Convert(geodetic, wgs84.Get(), geo::kFormGeodetic, nullptr, nullptr));
      // Angles come back in radians while the vertices were written in degrees, hence the factor
      // 180 / pi: 35.5 is read as about 0.6196.
      EXPECT_NEAR(geodetic.GetCoord(0) * 180 / std::numbers::pi, expected[i][0], 1e-12);
      EXPECT_NEAR(geodetic.GetCoord(1) * 180 / std::numbers::pi, expected[i][1], 1e-12);
      EXPECT_NEAR(geodetic.GetCoord(2), expected[i][2], 1e-6);
    }
    EXPECT_EQ(GeoCoordPoint::AtIndex(face.Get(), 2).GetPresent(), 0u) << "the trailing part is no vertex";
    GeoCoordPoint first(face.Get(), 0);
    // A tolerance of 0.0 asks for the identical number: reading the face without an index is the
    // same as reading vertex 0.
    EXPECT_NEAR(first.GetCoord(0), GeoCoordPoint::AtIndex(face.Get(), 0).GetCoord(0), 0.0);
    // Vertices can't be written through this interface; they change through the property's
    // elements, as WithVertices does it.
    EXPECT_EQ(face->WriteCoordPoint(first), E_NOTIMPL);
  }
  ComPtr<IPropertyObject> empty = New(CLSID_HostSurface);
  ComPtr<IGeoCoordPoint> face;
  ASSERT_EQ(empty->QueryInterface(IID_OF(IGeoCoordPoint), face.AsVoidOut()), S_OK);
  // A surface without vertices still hands out the interface, so callers have to look at
  // GetPresent and not at the result of QueryInterface.
  EXPECT_EQ(GeoCoordPoint(face.Get(), 0).GetPresent(), 0u);
}

TEST_F(DrawingFacesTest, RoadElementsLinkTheirPoints) {
  ComPtr<IPropertyObject> road = New(CLSID_HostRoad);
  ComPtr<IPropertyObject> element = New(CLSID_HostRoadElement);
  ComPtr<IPropertyObject> point = Point(0);
  point->set_Value(1, Text("R1"), 0, 0, nullptr);
  ASSERT_EQ(element->set_Object(kPropOwner, road.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(element->set_Object(host_ids::kRoadElementPoint, point.Get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(ObjectAt(element.Get(), host_ids::kRoadElementPoint).Get(), point.Get());
  // The road is never written to. It finds the element through the element's own owner link, here
  // narrowed to one class.
  EXPECT_EQ(KeysOf(TComPropertyObjectSet(road.Get(), kPropOwner, &CLSID_HostRoadElement).get()).size(), 1u);
}

TEST_F(DrawingFacesTest, LevelAndTapeTimesAreWrittenAsCalendarTexts) {
  const TGPSTime day(2005, 4, 2, 0, 59, 30);
  for (const CLSID& clsid : {CLSID_HostLevelRun, CLSID_HostLevelObservation, CLSID_HostTapeObservation}) {
    // The text comes from property 13 of the class alone; no object is created. The three classes
    // have to agree on the form.
    const TComPropertyClass shown(KVFindPropertyObjectFactory(clsid), 13);
    ASSERT_TRUE(shown);
    YString text;
    const TStoredBinValue value = Of(kBinRecord, day);
    EXPECT_EQ(shown.as_text(text, value, value.GetDescr(), 0, nullptr), S_OK);
    // Single digits are padded with zeros and the hour stays 00, so the text shows the fields of
    // day as given, with no shift of time zone.
    EXPECT_EQ(text, "2005-04-02 00:59:30");
  }
}

}  // namespace

namespace {

// The CAD view watches the contour style (8 width, 9 colour) of its holders
// and their coming and going, by the holder class's events map.
TEST_F(DrawingFacesTest, AContourStyleChangeIsAnEventOfTheHolderClass) {
  ComPtr<IPropertyObject> holder = New(CLSID_HostContourHolder);
  for (int32_t id : {8, 9}) {
    // A new context for each id keeps the first round's 8 out of the second round's map, where the
    // check on the other id would otherwise fail.
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Style", env.Get(), true), S_OK);
    const TStoredBinValue value = id == 8 ? Of(kBinUnsigned, uint8_t{3}) : Of(kBinUnsigned, uint32_t{0xFF});
    ASSERT_EQ(holder->set_Value(id, value, 0, 1, &ctx), S_OK);
    ComPtr<IObjectSetEventsMap> map;
    ASSERT_EQ(ctx.GetEventsMap(&CLSID_HostContourHolder, &map), S_OK);
    ASSERT_TRUE(map);
    const int32_t watched[] = {-3, -2, 8, 9};
    // One hit among the listed codes is enough for S_OK, so this check alone would not tell 8 from
    // 9; the next one does, by asking for the other id alone. The second argument is the length of
    // the array.
    EXPECT_EQ(map->HasAnyEvent(watched, 4), S_OK) << id;
    const int32_t other[] = {id == 8 ? 9 : 8};
    EXPECT_EQ(map->HasAnyEvent(other, 1), S_FALSE) << id;
    ctx.Release(true, false);
  }
}

}  // namespace
