/*
 * Turns staked-point records into the names, texts and pass or fail marks of cut sheet cells. Each
 * cell is identified by a record and a column id; positions are read through the linked points in
 * their project's coordinate system, differences come from the layout rules, and numbers are
 * formatted by the property classes of the host point. Positions are not cached, so each cell
 * reads them again. Texts need a project coordinate kind, and without one they stay empty.
 */
#include "reports/engines/LayoutReport/layout_xml.h"

#include <cmath>

#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "framework/values/typed_value.h"
#include "platform/objcore/gps_time.h"
#include "reports/common/report_units.h"
#include "reports/common/table_frame_lookup.h"
#include "reports/engines/LayoutReport/layout_ids.h"
#include "reports/engines/LayoutReport/layout_rules.h"

using namespace layout_report;

namespace {

constexpr int32_t kPointFlags = 14;
constexpr int32_t kPointCodes = 49;
constexpr int32_t kPointProject = 50;
constexpr int32_t kPointLinked = 2;
constexpr int32_t kProjectKind = 39;
constexpr int32_t kProjectGrid = 28;
constexpr int32_t kProjectDatum = 29;
constexpr int32_t kProjectGround = 30;
constexpr int32_t kProjectUnit = 31;
constexpr int32_t kOccupationTime = 7;
constexpr int32_t kTsObservationTime = 13;
constexpr int32_t kTimeDisplayMode = 10;

struct CoordSystem {
  int32_t kind = 2;
  ComPtr<IPropertyObject> system;
};

// Pairs the project's coordinate kind with the system object that belongs to it. Without a project
// the result is kind 2 and no system.
CoordSystem ProjectCoordSystem(IPropertyObject* project) {
  CoordSystem result;
  if (project == nullptr) return result;
  const TComPropertyObject job(project);
  result.kind = static_cast<int32_t>(GetPropertyULong(project, kProjectKind));
  switch (result.kind) {
    case 1: result.system = job.get_object(kProjectGrid).get(); break;
    case 2: result.system = job.get_object(kProjectGround).get(); break;
    // These kinds rest on a datum, and a project that names none is read as WGS84.
    case 4:
    case 16:
    case 64:
      result.system = job.get_object(kProjectDatum).get();
      if (!result.system) result.system = FindDatumSystemByName("WGS84").get();
      break;
    // Kind 8 is read as kind 4 on WGS84, whatever datum the project names. The cell format does
    // not follow this change, because it takes its kind from ProjectCoordinateKind.
    case 8:
      result.kind = 4;
      result.system = FindDatumSystemByName("WGS84").get();
      break;
    default: break;
  }
  return result;
}

// Direction and time stamp are not lengths, so their headings carry no linear unit.
bool HasUnit(uint16_t column) { return IsHorizontalDifference(column) || IsVerticalDifference(column); }

uint32_t HeadingString(uint16_t column) {
  switch (column) {
    case kColumnOffset: return kStrOffset;
    case kColumnHeightDifference: return kStrHeightDifference;
    case kColumnNorthDifference: return kStrNorthDifference;
    case kColumnEastDifference: return kStrEastDifference;
    case kColumnOffsetDirection: return kStrOffsetDirection;
    case kColumnCutFill: return kStrCutFill;
    case kColumnCut: return kStrCut;
    case kColumnFill: return kStrFill;
    case kColumnTimeStamp: return kStrTimeStamp;
    default: return 0;
  }
}

}  // namespace

// The tolerances are looked up once here and then serve every status test; GetItemStatus copes
// with there being none.
CLayoutReportXML::CLayoutReportXML(IUnknown* environment, IPropertyObject* options)
    : CTableReportXML(environment, options), tolerances_(table_frame::FindTolerances(environment)) {}

// System and unit come from the point's own project, not from the report's environment. A missing
// point gives a default-constructed position, so callers check that a coordinate is present before
// reading it.
GeoCoordPoint CLayoutReportXML::StakePointCoord(IPropertyObject* record, int32_t which) {
  const TComPropertyObject point = TComPropertyObject(record).get_object(which);
  if (!point) return GeoCoordPoint();
  const TComPropertyObject project = point.get_object(kPointProject);
  const CoordSystem system = ProjectCoordSystem(project.get());
  const TComPropertyObject unit = project ? project.get_object(kProjectUnit) : TComPropertyObject();
  return GetObjectGeoCoordPoint(point.get(), system.system.Get(), unit.get(), system.kind,
                                system.kind != 4 && system.kind != 8);
}

std::optional<double> CLayoutReportXML::StakeValue(IPropertyObject* record, uint16_t column) {
  return layout_report::StakeValue(StakePointCoord(record, kRecordDesignPoint),
                                   StakePointCoord(record, kRecordStakedPoint), column);
}

// Borrows the formatting of a host point property for a value that no point stores. An unknown
// property or a failed conversion gives an empty text, so the cell is blank and the report goes
// on.
YString CLayoutReportXML::PointText(int32_t format_id, double value) {
  const TComPropertyObjectFactory points(CLSID_HostPoint);
  const TComPropertyClass property_class(points.get(), format_id);
  if (!property_class) return YString();
  uint32_t flags = 0;
  // The flags only refine the formatting, so a failed query falls back to 0 and the value is still
  // printed.
  if (points && FAILED(points.get()->get_PropFlags(format_id, &flags))) flags = 0;
  const TBinValue<double> typed(value);
  YString text;
  if (FAILED(property_class.as_text(text, typed, typed.GetDescr(), flags, Environment()))) return YString();
  return text;
}

// Marks a difference that exceeds its tolerance. Coordinates, direction, codes and times have no
// tolerance and get an empty status.
YString CLayoutReportXML::GetItemStatus(IPropertyObject* record, int32_t id, uint32_t) {
  const auto column = static_cast<uint16_t>(id);
  const bool horizontal = IsHorizontalDifference(column);
  if (!horizontal && !IsVerticalDifference(column)) return YString();
  double tolerance = horizontal ? 0.02 : 0.05;
  if (tolerances_) {
    const TComPropertyObject staked = TComPropertyObject(record).get_object(kRecordStakedPoint);
    // Either of the two bits 0x800 and 0x4 on the staked point is enough to select the second pair
    // of tolerances, 38 and 39, in place of 36 and 37.
    const bool flagged = staked && (GetPropertyULong(staked.get(), kPointFlags) & 0x804) != 0;
    // A tolerance the job has not set keeps its default.
    TBinValue<double> value;
    tolerances_->get_Value(flagged ? (horizontal ? 38 : 39) : (horizontal ? 36 : 37), &value, 0);
    if (value.IsValid()) tolerance = value.Get();
  }
  const std::optional<double> v = StakeValue(record, column);
  // The sign is ignored and the limit itself passes: with the default 0.05 a height difference of
  // -0.06 fails. A difference that cannot be computed is not marked.
  return v && std::fabs(*v) > tolerance ? YString("fail") : YString();
}

// A row is dropped only if the filter rejects both its points; one accepted point keeps it.
// Without a filter every row stays.
bool CLayoutReportXML::IfExcludeObject(IPropertyObject* record) {
  if (Filter() == nullptr) return false;
  const TComPropertyObject staked = TComPropertyObject(record).get_object(kRecordStakedPoint);
  const TComPropertyObject design = TComPropertyObject(record).get_object(kRecordDesignPoint);
  return CReportXML::IfExcludeObject(staked.get()) && CReportXML::IfExcludeObject(design.get());
}

// One method serves two kinds of name: with the heading flag the text shown to the reader,
// otherwise the XML element name. The element names must agree with what the style sheet looks
// for.
YString CLayoutReportXML::GetAdditionalItemName(IPropertyObjectFactory*, int32_t id, uint32_t flags) {
  const bool heading = (flags & kItemNameHeading) != 0;
  const auto column = static_cast<uint16_t>(id);
  const TComPropertyObjectFactory points(CLSID_HostPoint);
  // The design code is a property of the point class, so that class names it in both cases.
  if (column == kColumnDesignCode) return GetItemName(points.get(), kPointCodes, flags);
  if (column >= kColumnCoordinate1 && column < kColumnOffset) {
    if (!heading) return ElementName(column);
    const bool staked = column >= kColumnStakedCoordinate1;
    // Staked columns lie three above their design columns, so 2004 becomes 2001. The fallback
    // caption relies on this: 106 + 1 picks string 107, where the staked id would run past the
    // three coordinate captions.
    const uint16_t design_column = staked ? column - 3 : column;
    uint32_t kind = 0;
    const YString name = table_frame::ProjectCoordinateKind(Environment(), &kind)
                             ? GetItemName(points.get(), CoordinateFormatProperty(design_column, kind), flags)
                             : LoadModuleString(kStrCoordinate1 + (design_column - kColumnCoordinate1));
    return staked ? LoadModuleString(kStrStaked) + " " + name : name;
  }
  // Only 2006 to 2014 pass this test, and HeadingString has a caption for each of them.
  if (column > kColumnTimeStamp || column < kColumnOffset) return YString();
  if (!heading) return ElementName(column);
  YString text = LoadModuleString(HeadingString(column));
  if ((flags & kItemNameWithUnit) != 0 && HasUnit(column)) {
    const YString unit = GetProjectLinearUnitName(Environment());
    if (!unit.empty()) text += " (" + unit + ")";
  }
  return text;
}

// The kind found here chooses the format only; StakePointCoord determines the system of the
// position for itself.
YString CLayoutReportXML::GetAdditionalItemText(IPropertyObject* record, int32_t id, uint32_t) {
  uint32_t kind = 0;
  if (!table_frame::ProjectCoordinateKind(Environment(), &kind)) return YString();
  const auto column = static_cast<uint16_t>(id);
  if (column >= kColumnCoordinate1 && column < kColumnOffset) {
    const bool staked = column >= kColumnStakedCoordinate1;
    GeoCoordPoint position = StakePointCoord(record, staked ? kRecordStakedPoint : kRecordDesignPoint);
    const int dimension = (column - kColumnCoordinate1) % 3;
    if (!position.GetCoordPresent(dimension)) return YString();
    // The first two dimensions may be angles and are brought to degrees, the unit in which
    // StakeValue also returns the offset direction. The third is never an angle.
    if (dimension < 2) position.ConvertToAngularUnit(geo::kAngleDegrees);
    return PointText(CoordinateFormatProperty(column, kind), position.GetCoord(dimension));
  }
  if (column >= kColumnOffset && column <= kColumnFill) {
    const std::optional<double> v = StakeValue(record, column);
    // An absent difference leaves the cell blank, which keeps it distinct from a true zero.
    return v ? PointText(DifferenceFormatProperty(column), *v) : YString();
  }
  if (column == kColumnTimeStamp) return TimeStamp(record);
  if (column == kColumnDesignCode) {
    const TComPropertyObject design = TComPropertyObject(record).get_object(kRecordDesignPoint);
    return design ? GetPropertyString(design.get(), kPointCodes) : YString();
  }
  return YString();
}

// Takes the time from the staked point's linked GPS occupations, and turns to total station
// observations only if no occupation has a valid time. With neither linked, the text is empty.
YString CLayoutReportXML::TimeStamp(IPropertyObject* record) {
  const TComPropertyObject staked = TComPropertyObject(record).get_object(kRecordStakedPoint);
  if (!staked) return YString();
  std::optional<TGPSTime> time;
  int mode = 0;
  const TComPropertyObjectSet occupations(staked.get(), kPointLinked, &CLSID_HostGpsOccupation);
  // The loop ends at the first valid time, so the order of the linked set decides which occupation
  // counts.
  for (uint32_t i = 0; occupations && i < occupations.count() && !time; ++i) {
    TBinValue<TGPSTimeNS> value;
    occupations.get_at(i)->get_Value(kOccupationTime, &value, 0);
    if (value.IsValid()) time = TGPSTime(value.Get().Seconds());
    // The project's display mode applies to times from occupations.
    const ComPtr<IPropertyObject> display = table_frame::ProjectOptions(Environment(), CLSID_HostTimeDisplayOptions);
    if (display) mode = static_cast<int>(GetPropertyULong(display.Get(), kTimeDisplayMode));
  }
  if (!time) {
    const TComPropertyObjectSet shots(staked.get(), kPointLinked, &CLSID_HostTsObservation);
    if (shots && shots.count() > 0) {
      TBinValue<TGPSTime> value;
      shots.get_at(0)->get_Value(kTsObservationTime, &value, 0);
      time = value.IsValid() ? value.Get() : TGPSTime();
      // Clears a mode that the loop may have set for an occupation without a valid time, so
      // observation times are always written in mode 0.
      mode = 0;
    }
  }
  return time ? YString(time->AsString(3, mode, "yyyy:MM:dd", "HH:mm:ss")) : YString();
}
