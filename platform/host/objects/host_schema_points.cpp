// Points, their coordinate records, codes and layers.
#include "platform/host/objects/host_behaviours.h"
#include "platform/host/objects/host_classes.h"

namespace {
using T = HostValueType;
constexpr HostLookup kByOwner = HostLookup::kOwnerMembers;
// A point's angles are held in degrees: the reports hand the point's
// classes latitudes, longitudes and directions in degrees.
constexpr HostShown kDegrees = HostShown::kAngleDegrees;
constexpr HostShown kMetres = HostShown::kLength;
}  // namespace

void AppendPointRows(std::vector<HostClassRow>& rows) {
  rows.push_back({"Point", "HostPoint", CLSID_HostPoint, {},
                  {Val(1, "Name", T::kText), Members(2, "Linked objects", 2), Val(14, "Type flags", T::kU32),
                   Val(16, "Note", T::kText), Val(21, "Point style", T::kU32), Val(22, "Colour", T::kU32),
                   Members(48, "Codes", 48, &CLSID_HostPointCode),
                   Derived(49, "Codes text", T::kText, DeriveCodesText), Owner(),
                   Named(51, "Source", kByOwner, &CLSID_HostSourceRecord), Val(52, "Control", T::kU32),
                   Val(53, "Sigma N", T::kF32).Shown(kMetres), Val(54, "Sigma E", T::kF32).Shown(kMetres),
                   Val(55, "Sigma U", T::kF32).Shown(kMetres),
                   Val(56, "Rho NE", T::kF32), Val(57, "Horizontal precision", T::kF32).Shown(kMetres),
                   Named(64, "Layer", kByOwner, &CLSID_HostLayer),
                   Referrer(71, "Design link", 4, &CLSID_HostDesignLink),
                   Link(74, "Coordinates", &CLSID_HostCoordRecord),
                   Link(75, "Ground coordinates", &CLSID_HostCoordRecord), Val(81, "Angle", T::kF64).Shown(kDegrees),
                   Link(85, "Chain", &CLSID_HostPointChain), Val(98, "Adjustment message", T::kText),
                   EnabledFlag(T::kU8), Val(114, "Not exported", T::kU8),
                   Val(66, "Combined scale factor", T::kF64).Shown(HostShown::kScale),
                   Val(23, "Description 1", T::kText), Val(24, "Description 2", T::kText),
                   Val(25, "Feature code", T::kText), Val(67, "Quality", T::kF32),
                   Val(123, "Control class", T::kText)},
                  kTraitPositionByRecord | kTraitImageIndex});
  // Coordinates by kind, derived from the point's position (host_point_coordinates.cpp).
  HostClassRow& point = rows.back();
  const struct {
    int32_t id;
    const char* name;
    HostShown shown;
  } kCoordinates[] = {
      {3, "Northing", HostShown::kJobLength},         {4, "Easting", HostShown::kJobLength},
      {5, "Height", HostShown::kJobLength},           {6, "Latitude", HostShown::kAngleDegrees},
      {7, "Longitude", HostShown::kAngleDegrees},     {8, "Ellipsoidal height", HostShown::kJobLength},
      {9, "Ground northing", HostShown::kJobLength},  {10, "Ground easting", HostShown::kJobLength},
      {11, "Ground height", HostShown::kJobLength},   {17, "WGS84 latitude", HostShown::kAngleDegrees},
      {18, "WGS84 longitude", HostShown::kAngleDegrees}, {19, "WGS84 height", HostShown::kJobLength},
      {20, "Elevation", HostShown::kJobLength}};
  for (const auto& c : kCoordinates)
    point.props.push_back(Derived(c.id, c.name, T::kF64, PointCoordinateDerivation(c.id)).Shown(c.shown));
  for (int32_t i = 0; i < 6; ++i) {
    static const char* const kTexts[] = {"User text 1", "User text 2", "User text 3",
                                         "User text 4", "User text 5", "User text 6"};
    static const char* const kValues[] = {"User value 1", "User value 2", "User value 3",
                                          "User value 4", "User value 5", "User value 6"};
    point.props.push_back(Val(141 + i, kTexts[i], T::kText));
    point.props.push_back(Val(151 + i, kValues[i], T::kF64).Shown(HostShown::kPlain));
  }
  // Every other value is written by its type, through a class readers find.
  for (HostPropRow& r : point.props)
    if (r.shown == HostShown::kNone && r.kind == HostPropKind::kValue) r.shown = HostShown::kPlain;
  // A record belongs to its point. Its position is held in properties 3-10
  // (host_object.cpp), so that it is stored, read back and copied with it.
  rows.push_back({"CoordRecord", "HostCoordRecord", CLSID_HostCoordRecord, {},
                  {HeldBy(2, "Point"), Link(3, "Coordinate system"), Val(4, "Linear unit", T::kText),
                   Val(5, "Position flags", T::kU32), Val(6, "Coordinates", T::kF64).Elements(3),
                   Val(7, "Coordinate flags", T::kU32).Elements(3), Val(8, "Angular unit", T::kI32),
                   Val(9, "Library system", T::kText), Val(10, "Library system class", T::kGuid),
                   Val(14, "Type flags", T::kU32)},
                  kTraitHoldsPosition});
  rows.push_back({"Layer", "HostLayer", CLSID_HostLayer, {},
                  {Val(1, "Name", T::kText), Val(3, "Shown", T::kBool), Val(4, "Current", T::kU8),
                   Val(7, "Line style", T::kU8), Val(8, "Width", T::kU8), Val(9, "Colour", T::kU32),
                   Val(11, "Point style", T::kU32), Val(16, "Comment", T::kText), Owner(),
                   Members(64, "Members", 64)}});
  // The layer of job files written before layers had styles and members of
  // their own: a job file read today turns each into a layer (its
  // successor, which keeps the same ids for what this one has).
  rows.push_back({"LayerV1", "HostLayerV1", CLSID_HostLayerV1, {},
                  {Val(1, "Name", T::kText), Val(3, "Shown", T::kBool), Val(9, "Colour", T::kU32), Owner()}});

  rows.push_back({"DesignLink", "HostDesignLink", CLSID_HostDesignLink, {},
                  {Link(3, "Design point", &CLSID_HostPoint).Raises(71, 4),
                   Link(4, "Point", &CLSID_HostPoint).Raises(71), Owner()}});
  rows.push_back({"StakedRecord", "HostStakedRecord", CLSID_HostStakedRecord, {},
                  {Named(3, "Design point", kByOwner, &CLSID_HostPoint),
                   Named(4, "Staked point", kByOwner, &CLSID_HostPoint), Owner()}});
  rows.push_back({"PointChain", "HostPointChain", CLSID_HostPointChain, {}, {Link(3, "Next point", &CLSID_HostPoint)}});
  // A code on a point or an occupation: owned through 48, not 50. Its
  // holder's codes text (49) is made of the names of its codes.
  rows.push_back({"PointCode", "HostPointCode", CLSID_HostPointCode, {},
                  {Val(1, "Name", T::kText).Raises(49, 48), Val(12, "Colour", T::kU32), Link(20, "Code", &CLSID_HostCode),
                   Members(40, "Attributes", 40, &CLSID_HostCodeAttribute), Val(46, "Code string", T::kText),
                   HeldBy(48, "Attached to").Raises(49), Val(62, "Control code 1", T::kText),
                   Val(63, "Control code 2", T::kText)},
                  kTraitImageIndex});
  rows.push_back({"Code", "HostCode", CLSID_HostCode, {},
                  {Val(1, "Name", T::kText), Val(4, "Description", T::kText), Val(7, "Line style", T::kU8),
                   Val(8, "Width", T::kU8), Val(9, "Colour", T::kU32), Val(11, "Point style", T::kU32),
                   Val(16, "Comment", T::kText), Members(40, "Attributes", 40, &CLSID_HostCodeAttribute), Owner(),
                   Named(64, "Layer", kByOwner, &CLSID_HostLayer), Val(114, "Not exported", T::kU8)}});
  // A definition (40 = its code) or a value (40 = a point code, 20 = its definition).
  rows.push_back({"CodeAttribute", "HostCodeAttribute", CLSID_HostCodeAttribute, {},
                  {Val(1, "Name", T::kText), Val(3, "Value", T::kText), Val(4, "Type", T::kU8).Initial("255"),
                   Val(6, "Menu", T::kText).Elements(0),
                   Val(8, "Decimals", T::kU8), Val(9, "Required", T::kU8), Val(16, "Comment", T::kText),
                   Link(20, "Definition", &CLSID_HostCodeAttribute), HeldBy(40, "Parent").Raises(40)}});
  // 4 is the attribute type each class starts with: text 0, number 1,
  // menu 2, date 3; an "int" attribute is a number attribute of type 4.
  rows.push_back({"TextAttr", "HostTextAttr", CLSID_HostTextAttr, {"CodeAttribute"},
                  {Val(4, "Type", T::kU8).Initial("0")}});
  rows.push_back({"MenuAttr", "HostMenuAttr", CLSID_HostMenuAttr, {"CodeAttribute"},
                  {Val(4, "Type", T::kU8).Initial("2")}});
  rows.push_back({"NumberAttr", "HostNumberAttr", CLSID_HostNumberAttr, {"CodeAttribute"},
                  {Val(3, "Value", T::kF64), Val(4, "Type", T::kU8).Initial("1")}});
  rows.push_back({"DateAttr", "HostDateAttr", CLSID_HostDateAttr, {"CodeAttribute"},
                  {Val(3, "Value", T::kTime), Val(4, "Type", T::kU8).Initial("3")}});
}
