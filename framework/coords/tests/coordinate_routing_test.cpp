// Which systems a conversion really runs between: the routing through the
// project's grid-to-ground object, localization and geoid, seen through a
// converter that records what it is asked.
#include <gtest/gtest.h>

#include <numbers>

#include "framework/coords/tests/coord_fakes.h"
#include "platform/geo/geo_classes.h"
#include "platform/geo/standard_systems.h"

namespace {

using namespace coords_test;

constexpr uint32_t kGeodetic = geo::kFormGeodetic;

// Each test starts with fresh fakes and its own converter, which registers itself when constructed
// and unregisters when destroyed. The tests set up properties, convert one point, and compare the
// recorded pairs of systems with the expected route.
class CoordinateRouting : public ::testing::Test {
 protected:
  ComPtr<Fake> System(const std::string& name, const GUID* clsid = nullptr) {
    auto s = MakeFake(name);
    // Without this switch the fake refuses IGeoCoordSystem. The class id, where given, is what
    // is_GUID and is_CLSID match, and so how a localization or ground system is recognised.
    s->answers_system = true;
    if (clsid != nullptr) s->classes.push_back(*clsid);
    return s;
  }
  void SetUp() override {
    geoid->answers_geoid = true;
    // Property 8 holds a system's base. In the project, 30 is the grid-to-ground object and 33 the
    // geoid; 25, the localization, stays unset until WithLocalization, so tests start in a project
    // without one.
    ground->objects[8] = grid.Get();
    ground_on_loc->objects[8] = loc.Get();
    grid_to_ground->objects[8] = loc.Get();
    project->objects = {{30, grid_to_ground.Get()}, {33, geoid.Get()}};
  }
  void WithLocalization() { project->objects[25] = loc.Get(); }
  // A point of system (none: no system) with all three coordinates.
  GeoCoordPoint PointIn(IGeoCoordSystem* system, uint32_t form = kGeodetic, uint32_t extra = 0) {
    // The angles are in radians and the height in metres. Since the recording converter leaves the
    // numbers alone, a change in them comes from the unit handling of the code under test.
    return GeoCoordPoint(system, 0.5, 0.25, 12.0, form | geo::kPresentMask | extra);
  }
  // Lists the steps since the log was last cleared; a test that converts several points clears
  // `converter.calls` between them, or earlier steps would show up in the comparison.
  std::vector<std::pair<std::string, std::string>> Route() const {
    std::vector<std::pair<std::string, std::string>> r;
    for (const Conversion& c : converter.calls) r.emplace_back(c.from, c.to);
    return r;
  }
  using Steps = std::vector<std::pair<std::string, std::string>>;

  RecordingConverter converter;
  ComPtr<Fake> wgs84 = System("wgs84");
  ComPtr<Fake> grid = System("grid");
  ComPtr<Fake> loc = System("loc", &CLSID_LocalizationSystem);
  ComPtr<Fake> ground = System("ground", &CLSID_GroundCoordSystem);
  ComPtr<Fake> ground_on_loc = System("ground on loc", &CLSID_GroundCoordSystem);
  ComPtr<Fake> grid_to_ground = System("grid to ground");
  ComPtr<Fake> geoid = MakeFake("geoid");
  ComPtr<Fake> project = MakeFake("project");
  ComPtr<IMetricUnit> feet = CreateMetricUnit("Feet", 0.3048);
};

TEST_F(CoordinateRouting, SameSystemWithUnitsOnlyFlagChangesOnlyUnits) {
  GeoCoordPoint p = PointIn(wgs84.Get());
  // Source and target are the same system, so this flag leaves only arithmetic: 0.5 rad becomes
  // about 28.648 degrees and 12 m becomes 12 / 0.3048, about 39.37 feet.
  ConvertCoordPoint(p, wgs84.Get(), kGeodetic | geo::kConvertUnitsOnly, feet.Get(), project.Get(), nullptr);
  EXPECT_TRUE(converter.calls.empty());
  EXPECT_DOUBLE_EQ(p.GetCoord(0), 0.5 * 180 / std::numbers::pi) << "angles in decimal degrees";
  EXPECT_NEAR(p.GetCoord(2), 12.0 / 0.3048, 1e-12);
  EXPECT_EQ(p.GetUnit(), feet.Get());

  GeoCoordPoint q = PointIn(wgs84.Get());
  ConvertCoordPoint(q, wgs84.Get(), kGeodetic, feet.Get(), project.Get(), nullptr);
  ASSERT_EQ(Route(), (Steps{{"wgs84", "wgs84"}})) << "without the flag a full conversion runs";
  EXPECT_EQ(converter.calls[0].geoid, "geoid") << "with the project's geoid";
  EXPECT_EQ(converter.calls[0].unit, feet.Get());
  // The fake converter returned 0.25 unchanged, so the step to about 14.324 degrees is made after
  // the conversion.
  EXPECT_DOUBLE_EQ(q.GetCoord(1), 0.25 * 180 / std::numbers::pi);
}

TEST_F(CoordinateRouting, GivenGeoidWinsAndUnitsOnlyFlagUsesNoDefaultGeoid) {
  auto other_geoid = MakeFake("other geoid");
  other_geoid->answers_geoid = true;
  GeoCoordPoint p = PointIn(grid.Get());
  // The project has a geoid of its own at property 33, so the recorded name shows which of the two
  // takes precedence.
  ConvertCoordPoint(p, wgs84.Get(), kGeodetic, nullptr, project.Get(), other_geoid.Get());
  GeoCoordPoint q = PointIn(grid.Get());
  // The systems differ here, so the units-only flag does not prevent the conversion; it only keeps
  // the project's geoid from being filled in.
  ConvertCoordPoint(q, wgs84.Get(), kGeodetic | geo::kConvertUnitsOnly, nullptr, project.Get(), nullptr);
  ASSERT_EQ(converter.calls.size(), 2u);
  EXPECT_EQ(converter.calls[0].geoid, "other geoid");
  EXPECT_EQ(converter.calls[1].geoid, "none");
}

TEST_F(CoordinateRouting, PointWithoutSystemGoesThroughTheLocalizationOrEndsEmpty) {
  GeoCoordPoint p = PointIn(nullptr, geo::kFormGrid);
  ConvertCoordPoint(p, wgs84.Get(), kGeodetic, feet.Get(), project.Get(), nullptr);
  EXPECT_TRUE(converter.calls.empty());
  EXPECT_EQ(p.GetPresent(), 0u) << "no localization: an empty point";
  EXPECT_EQ(p.GetSystem(), static_cast<IGeoCoordSystem*>(wgs84.Get())) << "in the target";
  // Feet were asked for, yet this empty point has no unit. A conversion that the converter refuses
  // ends differently, with the asked unit set.
  EXPECT_EQ(p.GetUnit(), nullptr);

  WithLocalization();
  GeoCoordPoint q = PointIn(nullptr, geo::kFormGrid, geo::kOrthometricHeight);
  ConvertCoordPoint(q, wgs84.Get(), kGeodetic | geo::kOrthometricHeight, nullptr, project.Get(), nullptr);
  // The first step runs from the localization to itself: the point has already been given that
  // system when the converter sees it. The second step then goes to the real target.
  ASSERT_EQ(Route(), (Steps{{"loc", "loc"}, {"loc", "wgs84"}}));
  EXPECT_EQ(converter.calls[0].flags & geo::kFormMask, geo::kFormGrid) << "first as localization coordinates";
  EXPECT_EQ(converter.calls[0].flags & geo::kOrthometricHeight, 0u) << "heights of a localization are its own";
  EXPECT_EQ(converter.calls[1].flags, kGeodetic | geo::kOrthometricHeight);
  // The source point must reach the second step without the height flag, although it started with
  // it, while the request for the target still carries it.
  EXPECT_EQ(converter.calls[1].point_flags & geo::kOrthometricHeight, 0u);
  EXPECT_EQ(q.GetPresent(), geo::kPresentMask);
}

TEST_F(CoordinateRouting, TargetGroundSystemOnALocalizationIsReplacedByIt) {
  GeoCoordPoint p = PointIn(wgs84.Get());
  // The target's property 8 is the localization, so the converter is asked for "loc" and does not
  // see the ground system at all.
  ConvertCoordPoint(p, ground_on_loc.Get(), geo::kFormGrid | geo::kOrthometricHeight, nullptr, project.Get(),
                    nullptr);
  ASSERT_EQ(Route(), (Steps{{"wgs84", "loc"}}));
  EXPECT_EQ(converter.calls[0].flags, geo::kFormGrid) << "the height flag is not asked of a localization";
  // The recording converter strips this flag from its result, so finding it here proves that the
  // routing put it back after the conversion.
  EXPECT_NE(p.GetFlags() & geo::kOrthometricHeight, 0u) << "and set on its result";
}

TEST_F(CoordinateRouting, GroundSystemsAreReadThroughTheProjectsGridToGroundObject) {
  // A ground point: the project's grid-to-ground object stands for the
  // ground system, and its base (the localization) is converted from.
  GeoCoordPoint p = PointIn(ground.Get(), geo::kFormGrid);
  // The ground system's own base is the grid, so a route starting at "loc" can only have come
  // through project property 30 and that object's property 8.
  ConvertCoordPoint(p, wgs84.Get(), kGeodetic, nullptr, project.Get(), nullptr);
  EXPECT_EQ(Route(), (Steps{{"loc", "wgs84"}}));

  // A ground system over a grid with flag 17 clear is taken as the
  // project's localization when there is one.
  converter.calls.clear();
  WithLocalization();
  // With the base now a plain grid, the result depends on property 17. The fake holds no byte for
  // it yet, and a missing value counts as clear.
  grid_to_ground->objects[8] = grid.Get();
  GeoCoordPoint q = PointIn(ground.Get(), geo::kFormGrid);
  ConvertCoordPoint(q, wgs84.Get(), kGeodetic, nullptr, project.Get(), nullptr);
  EXPECT_EQ(Route(), (Steps{{"loc", "wgs84"}}));

  converter.calls.clear();
  // Only this byte differs from the previous case, so the changed route is due to it alone.
  grid_to_ground->bytes[17] = 1;
  GeoCoordPoint r = PointIn(ground.Get(), geo::kFormGrid);
  ConvertCoordPoint(r, wgs84.Get(), kGeodetic, nullptr, project.Get(), nullptr);
  EXPECT_EQ(Route(), (Steps{{"grid to ground", "wgs84"}})) << "flag 17 set keeps the grid-to-ground system";
}

TEST_F(CoordinateRouting, RefusalFlagsLeaveAnEmptyPointWithoutConverting) {
  struct Case {
    const char* what;
    IGeoCoordSystem* source;
    IPropertyObject* target;
    uint32_t flag;
  };
  const Case cases[] = {
      {"from a localization", loc.Get(), wgs84.Get(), geo::kRefuseLocalization},
      {"to a localization", wgs84.Get(), loc.Get(), geo::kRefuseLocalization},
      {"to a ground system on a localization", wgs84.Get(), ground_on_loc.Get(), geo::kRefuseLocalization},
      {"from a ground system", ground.Get(), grid.Get(), geo::kRefuseGroundSystem},
  };
  // No project is passed, so these refusals rest on the class ids and property 8 of the two
  // systems alone.
  for (const Case& c : cases) {
    converter.calls.clear();
    GeoCoordPoint p = PointIn(c.source, geo::kFormGrid);
    ConvertCoordPoint(p, c.target, geo::kFormGrid | c.flag, feet.Get(), nullptr, nullptr);
    EXPECT_TRUE(converter.calls.empty()) << c.what;
    EXPECT_EQ(p.GetPresent(), 0u) << c.what;
    // PointIn set this coordinate to 0.5, so zero shows that the values are wiped along with the
    // present bits.
    EXPECT_EQ(p.GetCoord(0), 0.0) << c.what;
  }
  // Within one system nothing is refused.
  GeoCoordPoint same = PointIn(loc.Get(), geo::kFormGrid);
  // Source and target are both the localization, which the flag would refuse on either side if the
  // systems differed.
  ConvertCoordPoint(same, loc.Get(), geo::kFormGrid | geo::kRefuseLocalization, nullptr, nullptr, nullptr);
  EXPECT_NE(same.GetPresent(), 0u);
}

TEST_F(CoordinateRouting, RefusedConversionEndsAsAnEmptyPointInTheTargetUnit) {
  converter.refuse = true;
  GeoCoordPoint p = PointIn(grid.Get(), geo::kFormGrid);
  ConvertCoordPoint(p, wgs84.Get(), kGeodetic | geo::kOrthometricHeight, feet.Get(), project.Get(), nullptr);
  // One call is expected because the converter logs a request before refusing it; the refusal is
  // not followed by a second attempt.
  EXPECT_EQ(converter.calls.size(), 1u);
  EXPECT_EQ(p.GetPresent(), 0u);
  // The flag word is compared whole: the asked form and height flag remain, and no present bit is
  // left.
  EXPECT_EQ(p.GetFlags(), kGeodetic | geo::kOrthometricHeight);
  EXPECT_EQ(p.GetUnit(), feet.Get());
  EXPECT_EQ(p.GetSystem(), static_cast<IGeoCoordSystem*>(wgs84.Get()));
}

TEST_F(CoordinateRouting, SystemsReferringToOneAnotherInALoopEndAsAnEmptyPoint) {
  // The grid-to-ground object's base is not the localization, so each of
  // the two steps sends the point to the other.
  WithLocalization();
  grid_to_ground->objects[8] = grid.Get();
  GeoCoordPoint p = PointIn(nullptr, geo::kFormGrid);
  // The converter is not called once, so it is the routing itself that has to notice the loop and
  // stop; without that this test would not return.
  ConvertCoordPoint(p, loc.Get(), geo::kFormGrid, nullptr, project.Get(), nullptr);
  EXPECT_TRUE(converter.calls.empty());
  EXPECT_EQ(p.GetPresent(), 0u);
  EXPECT_EQ(p.GetSystem(), static_cast<IGeoCoordSystem*>(loc.Get()));
}

TEST_F(CoordinateRouting, ObjectPointIsReadWithKindFlagsAndTheObjectsProject) {
  auto point = MakeFake("point");
  // Giving the fake a point is also what makes it answer IGeoCoordPoint. Property 50 below leads
  // to the project when the caller passes none.
  point->point = PointIn(grid.Get(), geo::kFormGrid);
  point->objects[50] = project.Get();
  auto unit = MakeFake("unit");  // answers no unit interface: metres

  const GeoCoordPoint geodetic = GetObjectCoordPoint(point.Get(), wgs84.Get(), unit.Get(), nullptr, 4, false);
  ASSERT_EQ(converter.calls.size(), 1u);
  EXPECT_EQ(converter.calls[0].flags, kGeodetic) << "kind 4 is a datum kind";
  EXPECT_EQ(converter.calls[0].geoid, "geoid") << "the project came from property 50";
  EXPECT_EQ(point->point_reads.back(), 0u) << "a datum kind is no ground case";
  EXPECT_NE(geodetic.GetPresent(), 0u);

  // Kind 1 with `true` asks for grid form with orthometric height, and the extra flag is passed on
  // to the converter as given. It refuses nothing here because neither system is a ground system.
  GetObjectCoordPoint(point.Get(), grid.Get(), nullptr, nullptr, 1, true, nullptr, geo::kRefuseGroundSystem);
  EXPECT_EQ(converter.calls.back().flags, geo::kFormGrid | geo::kOrthometricHeight | geo::kRefuseGroundSystem);
  EXPECT_EQ(point->point_reads.back(), 0u) << "a plain grid is no ground case";

  // Only the target differs in kind from the call before: a ground system as target makes the
  // point be read with the ground-case flag.
  GetObjectCoordPoint(point.Get(), ground.Get(), nullptr, nullptr, 1, false);
  EXPECT_EQ(point->point_reads.back(), geo::kPointGroundCase);
  // The target is still the ground system, so reading with 0x4 alone shows that given point flags
  // replace the computed ones and are not merged with them.
  GetObjectCoordPoint(point.Get(), ground.Get(), nullptr, nullptr, 1, false, nullptr, 0, nullptr, 0x4);
  EXPECT_EQ(point->point_reads.back(), 0x4u) << "given point flags are used as they are";

  auto holder = MakeFake("holder");
  holder->point = PointIn(loc.Get(), geo::kFormGrid);
  // This project has no properties. The point's property 50 still leads to one with a geoid, so
  // "none" below shows that a project passed in wins over the object's own.
  auto other_project = MakeFake("other project");
  // Earlier calls stay in the log, so the check is for exactly one more.
  const size_t before = converter.calls.size();
  GetObjectCoordPoint(point.Get(), wgs84.Get(), nullptr, nullptr, 8, false, holder.Get(), 0, other_project.Get());
  ASSERT_EQ(converter.calls.size(), before + 1);
  EXPECT_EQ(converter.calls.back().from, "loc") << "read from the holder";
  EXPECT_EQ(converter.calls.back().geoid, "none") << "the given project has no geoid";
}

}  // namespace
