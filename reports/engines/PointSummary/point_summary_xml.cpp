/*
 * Answers the report core's questions about a point row: whether the point is left out, and which
 * heading, text and status a cell gets. The decisions come from the rules functions; this code
 * feeds them the selection option, the tolerance object and the job's coordinate kind. A
 * coordinate column is first mapped to the point property it stands for, and heading and text
 * share that mapping, so the two stay in step.
 */
#include "reports/engines/PointSummary/point_summary_xml.h"

#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "reports/common/table_frame_lookup.h"
#include "reports/engines/PointSummary/point_summary_rules.h"
#include "reports/engines/PointSummary/point_summary_strings.h"

using namespace point_summary;

namespace {
constexpr int32_t kOptionSelection = 11;
}  // namespace

CPointSummaryXML::CPointSummaryXML(IUnknown* environment, IPropertyObject* options)
    : CTableReportXML(environment, options), tolerances_(table_frame::FindTolerances(environment)) {}

YString CPointSummaryXML::GetItemStatus(IPropertyObject* point, int32_t id, uint32_t flags) {
  // The pair is chosen anew for each cell, since it depends on the point's flags; a null
  // tolerances_ yields the defaults.
  return CellStatus(point, static_cast<uint16_t>(id), PointTolerances(tolerances_.Get(), point), flags);
}

bool CPointSummaryXML::IfExcludeObject(IPropertyObject* point) {
  // The base class decides first, so a point it rejects is never weighed against the selection.
  if (CReportXML::IfExcludeObject(point)) return true;
  return ExcludedBySelection(point, GetPropertyULong(Options(), kOptionSelection));
}

YString CPointSummaryXML::GetAdditionalItemName(IPropertyObjectFactory* factory, int32_t id, uint32_t flags) {
  // Only the heading bit counts: no column of this report appends a unit.
  flags &= kItemNameHeading;
  const bool heading = flags != 0;
  switch (id) {
    case kColumnElevation: return heading ? LoadModuleString(kStrElevationDatum) : YString();
    case kColumnScaleFactor: return GetItemName(factory, kPointScaleFactor, flags);
    case kColumnGroundToGridScale:
      return heading ? LoadModuleString(kStrGroundToGridScale) : YString("GroundToGridScale");
    case kColumnCoordinate1:
    case kColumnCoordinate2:
    case kColumnCoordinate3: {
      const int offset = id - kColumnCoordinate1;
      // Without the heading bit the name does not depend on the job: id 2003 gives "Coordinate2".
      if (!heading) return "Coordinate" + std::to_string(offset + 1);
      uint32_t kind = 0;
      if (!table_frame::ProjectCoordinateKind(Environment(), &kind))
        return LoadModuleString(kStrCoordinate1 + static_cast<uint32_t>(offset));
      // With kind 16, id 2004 maps to 20 and the nested call returns the elevation heading. With
      // kind 1 it maps to 5, which has no heading here, so GetItemName supplies it.
      const int32_t mapped = CoordinateProperty(static_cast<uint16_t>(id), kind);
      // A column that stands for one with a heading of this report's own
      // takes that heading.
      const YString own = mapped != id ? GetAdditionalItemName(factory, mapped, flags) : YString();
      return !own.empty() ? own : GetItemName(factory, mapped, flags);
    }
    default: return YString();
  }
}

YString CPointSummaryXML::GetAdditionalItemText(IPropertyObject* point, int32_t id, uint32_t flags) {
  switch (id) {
    case kColumnName: return NameCellText(GetPropertyString(point, kPointName));
    case kColumnHeight: return GetItemText(point, kPointGroundHeight, flags);
    case kColumnScaleFactor: return GetItemText(point, kPointScaleFactor, flags);
    case kColumnGroundToGridScale: return GroundToGridScaleText(point);
    case kColumnCoordinate1:
    case kColumnCoordinate2:
    case kColumnCoordinate3: {
      uint32_t kind = 0;
      // With no coordinate kind the cell stays empty, while the heading still falls back to a
      // module text.
      if (!table_frame::ProjectCoordinateKind(Environment(), &kind)) return YString();
      const int32_t mapped = CoordinateProperty(static_cast<uint16_t>(id), kind);
      // Property 5's column shows property 11, also when a coordinate column stands for it.
      return GetItemText(point, mapped == kColumnHeight ? kPointGroundHeight : mapped, flags);
    }
    default: return YString();
  }
}
