// Reading NGS station datasheets: one record per station, from its
// designation, identifier, horizontal position line, vertical datum line
// and ellipsoid height.
#include <string>
#include <string_view>

#include "sidemodules/sheetparser/SheetParser.h"
#include "sidemodules/sheetparser/line_text.h"
#include "sidemodules/sheetparser/number_text.h"

using namespace sheetparser;

namespace {

// Where the two angles of a position line stand and which way they point.
struct PositionLayout {
  size_t latitude_start = 0;
  bool latitude_negative = false;
  size_t longitude_start = 0;
  bool longitude_negative = false;
  size_t remark_start = 0;  // the adjustment remark after the longitude
};

constexpr size_t kNameOffset = 9;

size_t FindEither(std::string_view line, size_t from, std::string_view a, std::string_view b) {
  size_t pos_a = line.find(a, from);
  size_t pos_b = line.find(b, from);
  return pos_a < pos_b ? pos_a : pos_b;
}

// The classic layout puts "(N)" at 38 and "(W)" at 60 and reads the
// longitude from 42; today's "NAD 83(2011) POSITION-" lines put them
// elsewhere. Reading the angles after the markers found in the line gives
// the same result for the classic layout and the right one for the other.
// A line without latitude marker is read by the classic offsets.
PositionLayout FindPositionLayout(std::string_view line, size_t latitude_start) {
  PositionLayout layout;
  layout.latitude_start = latitude_start;
  size_t latitude_marker = FindEither(line, latitude_start, "(N)", "(S)");
  if (latitude_marker == std::string_view::npos) {
    layout.latitude_negative = !HasAt(line, 38, "(N)");
    layout.longitude_start = 42;
    layout.longitude_negative = HasAt(line, 60, "(W)");
    layout.remark_start = 64;
    return layout;
  }
  layout.latitude_negative = HasAt(line, latitude_marker, "(S)");
  layout.longitude_start = latitude_marker + 3;
  size_t longitude_marker = FindEither(line, layout.longitude_start, "(E)", "(W)");
  if (longitude_marker == std::string_view::npos) {
    layout.remark_start = 64;
  } else {
    layout.longitude_negative = HasAt(line, longitude_marker, "(W)");
    layout.remark_start = longitude_marker + 3;
  }
  return layout;
}

// The datum part of a "*" line: from the name column up to the first "-".
std::string_view DatumField(std::string_view line, size_t* dash) {
  std::string_view rest = From(line, kNameOffset);
  size_t pos = rest.find('-');
  *dash = pos == std::string_view::npos ? std::string_view::npos : kNameOffset + pos;
  return pos == std::string_view::npos ? rest : rest.substr(0, pos);
}

YString IdentifierAt24(std::string_view line) {
  return WithoutLineEnds(TrimTrailingWhiteSpace(From(line, 24).substr(0, 6)));
}

}  // namespace

void TNGSFilter::NGS_System_Coord(TPointArrayUnit& unit) {
  std::string_view line(Line);
  size_t dash = 0;
  std::string_view datum = DatumField(line, &dash);
  datum = datum.substr(0, datum.find('('));
  YString name;
  for (char c : datum) {
    if (c != ' ' && c != '\r' && c != '\n') name.push_back(c);
  }
  unit.SystemName = name;
  if (dash == std::string_view::npos) return;

  size_t start = dash + 1;
  while (start < line.size() && line[start] == ' ') ++start;
  PositionLayout layout = FindPositionLayout(line, start);
  unit.Point.SetEllipsoidal();
  // An angle that does not read as one is left absent rather than set to a
  // number the file never held.
  NumberText latitude = ReadDmsAngle(From(line, layout.latitude_start));
  if (latitude.valid) {
    double value = layout.latitude_negative ? -latitude.value : latitude.value;
    unit.Point.SetCoord(0, value, GeoCoordPoint::kCoordAngle);
  }
  NumberText longitude = ReadDmsAngle(From(line, layout.longitude_start));
  if (longitude.valid) {
    double value = layout.longitude_negative ? -longitude.value : longitude.value;
    unit.Point.SetCoord(1, value, GeoCoordPoint::kCoordAngle);
  }
}

void TNGSFilter::NGS_Geoid(TPointArrayUnit& unit) {
  std::string_view line(Line);
  size_t dash = 0;
  std::string_view datum = DatumField(line, &dash);
  unit.GeoidName = WithoutLineEnds(TrimTrailingBlanks(datum));
  if (dash == std::string_view::npos) return;
  std::string_view height_text = SkipBlanks(From(line, dash + 1));
  if (height_text.empty() || std::string_view(".+-0123456789").find(height_text[0]) == std::string_view::npos) {
    return;
  }
  NumberText height = ReadPlainNumber(height_text);
  if (!height.valid) return;
  unit.Point.SetFlags(unit.Point.GetFlags() | GeoCoordPoint::kPointHeightGiven);
  unit.Point.SetCoord(2, height.value, 0);
}

bool TNGSFilter::NGSPoint(TPointArrayUnit& unit) {
  for (;;) {
    std::string_view line(Line);
    const bool designation_line = HasAt(line, 9, "DESIGNATION");
    if (designation_line) {
      Designation = WithoutLineEnds(From(line, 24));
      if (Contains(Designation, "L1 ")) unit.ReferenceKind = TPointArrayUnit::kReferenceL1PhaseCentre;
    }
    if (!ReadLine(false)) return false;
    if (designation_line) break;
  }

  YString horizontal;
  YString vertical;
  bool name_found = false;
  bool end_allowed = false;
  int star_lines = 0;
  for (;;) {
    std::string_view line(Line);
    if (HasAt(line, 8, "***")) break;  // the next station's banner

    if (HasAt(line, 7, "  CORS_ID")) {
      unit.Name = IdentifierAt24(line);
      name_found = true;
    } else if (HasAt(line, 7, "  PID") && !name_found) {
      unit.Name = IdentifierAt24(line);
      name_found = true;
    } else if (HasAt(line, 7, "*")) {
      ++star_lines;
      if (star_lines == 1) {
        NGS_System_Coord(unit);
        size_t dash = 0;
        DatumField(line, &dash);
        size_t remark = dash == std::string_view::npos
                            ? 64
                            : FindPositionLayout(line, dash + 1).remark_start;
        horizontal = "HORZ - " + YString(SkipBlanks(From(line, remark)));
      } else if (star_lines == 2) {
        NGS_Geoid(unit);
        vertical = "\r\nVERT - " + YString(SkipBlanks(From(line, 67)));
      }
    } else if (HasAt(line, 9, "VERT") || HasAt(line, 9, "ELLP")) {
      Comment_Horz_Vert_Ellp(vertical);
    } else if (HasAt(line, 9, "HORZ")) {
      Comment_Horz_Vert_Ellp(horizontal);
    } else if (HasAt(line, 9, "ELLIP HEIGHT-") && !unit.Point.GetCoordPresent(2)) {
      NumberText height = ReadPlainNumber(SkipBlanks(From(line, 23)));
      if (height.valid) {
        unit.Point.SetCoord(2, height.value, 0);
        vertical = "\r\nVERT - " + YString(SkipBlanks(From(line, 60)));
      }
    } else if (HasAt(line, 7, ".")) {
      // Explanatory lines close a complete datasheet: from here on the end
      // of the file may end the station.
      end_allowed = true;
    }

    if (!ReadLine(end_allowed)) {
      if (!end_allowed) return false;
      break;
    }
  }
  unit.Comment = Designation + ";" + horizontal + vertical;
  return true;
}

bool TNGSFilter::NGSParse() {
  bool appended = false;
  while (AtEnd != 1) {
    TPointArrayUnit unit;
    if (NGSPoint(unit)) {
      Add(unit);
      appended = true;
    }
  }
  return appended;
}
