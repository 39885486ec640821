// Reading NGS CORS coordinate files: a centred "NAME (ID)" heading, then
// boxed blocks ("|" in the first column), each position block giving one
// Cartesian and one geodetic record of the station.
#include <string>
#include <string_view>

#include "sidemodules/sheetparser/SheetParser.h"
#include "sidemodules/sheetparser/line_text.h"
#include "sidemodules/sheetparser/number_text.h"

using namespace sheetparser;

namespace {

// One row of a position block: the label before the Cartesian number, the name before the geodetic
// one, and how to reach the mark that closes the row.
struct CoordinateRow {
  std::string_view key;
  std::string_view name;
  // Counts the blank-separated pieces of the geodetic value. In "37 24 59.41 N" three are stepped
  // over to land on "N"; a height such as "50.12 m" has one before its unit.
  int tokens_before_end;
};

// CORS_Line indexes this table by kind, and CORSParse uses the same index as the coordinate
// direction, so the order must stay X, Y, Z.
constexpr CoordinateRow kRows[] = {
    {"X =", "latitude", 3},
    {"Y =", "longitude", 3},
    {"Z =", "ellipsoid height", 1},
};

// Stops at the text's end at the latest, so from an index inside the text the result still suits
// substr, which throws beyond the end.
size_t SkipBlanksFrom(std::string_view text, size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

bool IsHeading(std::string_view line) {
  return line.find_first_not_of(" \r\n") != std::string_view::npos && Contains(line, "(") &&
         Contains(line, ")");
}

// A line holding only blanks does not count as empty and does not end a comment block.
bool BeginsEmpty(std::string_view line) {
  return line.empty() || line[0] == '\r' || line[0] == '\n';
}

// Callers look reference systems up by these names.
YString DatumOfHeading(std::string_view heading) {
  // ITRF is tested first and wins when a heading names both systems. A heading that matches
  // nothing gives an empty name.
  if (Contains(heading, "ITRF")) return "ITRF96";
  if (Contains(heading, "NAD")) {
    if (Contains(heading, "83")) return "NAD83";
    if (Contains(heading, "27")) return "NAD27";
  }
  return YString();
}

YString WithoutBars(std::string_view text) {
  YString out;
  for (char c : text) {
    if (c != '|') out.push_back(c);
  }
  return out;
}

}  // namespace

// Reads row `kind` (0 to 2) of a position block from Cursor, checking each part in turn. The
// outputs are written only after the last check, so a false return leaves the caller's values
// untouched.
bool TNGSFilter::CORS_Line(double& value, double& precision, double& geo_value,
                           double& geo_precision, int kind) {
  if (kind < 0 || kind > 2) return false;
  const CoordinateRow& row = kRows[kind];
  std::string_view line(Cursor);
  size_t pos = line.find(row.key);
  if (pos == std::string_view::npos) return false;
  pos = SkipBlanksFrom(line, pos + row.key.size());

  // A row that does not read completely yields no numbers at all: a
  // record must never carry a value the file did not state.
  NumberText cartesian = ReadPlainNumber(line.substr(pos));
  if (!cartesian.valid) return false;
  pos = SkipBlanksFrom(line, pos + cartesian.end);
  if (!HasAt(line, pos, "m")) return false;
  pos = SkipBlanksFrom(line, pos + 1);
  if (!HasAt(line, pos, row.name)) return false;
  pos = SkipBlanksFrom(line, pos + row.name.size());
  if (!HasAt(line, pos, "=")) return false;
  pos = SkipBlanksFrom(line, pos + 1);

  NumberText geodetic = kind == 2 ? ReadPlainNumber(line.substr(pos)) : ReadDmsAngle(line.substr(pos));
  if (!geodetic.valid) return false;
  // Angle decimals belong to the arc seconds, so their precision is scaled to metres, the unit of
  // the other precisions. The height is in metres already.
  double geodetic_precision = PrecisionOfDecimals(geodetic.decimals);
  if (kind != 2) geodetic_precision *= kMetresPerArcSecond;

  // The walk starts at the first character of the geodetic value, not behind it, which is why the
  // degrees and minutes count as pieces too.
  for (int i = 0; i < row.tokens_before_end; ++i) {
    while (pos < line.size() && line[pos] != ' ') ++pos;
    pos = SkipBlanksFrom(line, pos);
  }
  double geodetic_value = geodetic.value;
  // The closing letter carries the sign: south and west turn negative, so "118 10 23.5 W" becomes
  // a negative longitude. A row without its letter or unit is rejected.
  switch (kind) {
    case 0:
      if (HasAt(line, pos, "S")) {
        geodetic_value = -geodetic_value;
      } else if (!HasAt(line, pos, "N")) {
        return false;
      }
      break;
    case 1:
      if (HasAt(line, pos, "W")) {
        geodetic_value = -geodetic_value;
      } else if (!HasAt(line, pos, "E")) {
        return false;
      }
      break;
    default:
      if (!HasAt(line, pos, "m")) return false;
      break;
  }

  value = cartesian.value;
  precision = PrecisionOfDecimals(cartesian.decimals);
  geo_value = geodetic_value;
  geo_precision = geodetic_precision;
  return true;
}

// Starts with the line already in the buffer and reads on only when that is no heading. Running
// out of lines between stations succeeds, but inside a station it fails; records added before a
// failure are not taken back here.
bool TNGSFilter::CORSParse() {
  for (;;) {
    if (Line[0] == '*') {
      // A comment block runs to the next empty line.
      do {
        if (!ReadLine(true)) return true;
      } while (!BeginsEmpty(Line));
    }
    if (!IsHeading(Line)) {
      // The end of the file between stations is the normal end of a CORS
      // file, not an unexpected one.
      if (!ReadLine(true)) return true;
      continue;
    }

    std::string_view heading(Line);
    // For "  SITE ONE (ABCD)" first is 2, open 11 and close 16, giving the designation "SITE ONE "
    // with its trailing blank and the station "ABCD". IsHeading ensures a "(" but not that a ")"
    // follows it, hence the check on close.
    size_t first = heading.find_first_not_of(' ');
    size_t open = heading.find('(');
    size_t close = heading.find(')', open);
    Designation = first < open ? YString(heading.substr(first, open - first)) : YString();
    YString station = close != std::string_view::npos ? YString(heading.substr(open + 1, close - open - 1))
                                                      : YString();

    do {
      if (!ReadLine(false)) return false;
    } while (Line[0] != '|');

    TPointArrayUnit cartesian;
    TPointArrayUnit geodetic;
    // Both units are reused for each position block of the station, so the reference kind is reset
    // on every round.
    while (Line[0] == '|') {
      cartesian.ReferenceKind = TPointArrayUnit::kReferenceNone;
      geodetic.ReferenceKind = TPointArrayUnit::kReferenceNone;
      // Velocity and other blocks are passed over on the way to the next
      // position heading.
      while (!Contains(Line, "POSITION")) {
        if (Contains(Line, "L1 ")) geodetic.ReferenceKind = TPointArrayUnit::kReferenceL1PhaseCentre;
        if (Contains(Line, "ARP")) geodetic.ReferenceKind = TPointArrayUnit::kReferenceAntennaReferencePoint;
        if (Contains(Line, "Monument")) geodetic.ReferenceKind = TPointArrayUnit::kReferenceMonument;
        if (!ReadLine(false)) return false;
        // Lines beginning with "." may stand between boxed ones. Any other line ends the station
        // and stays in the buffer, where the outer loop tests it as the next heading.
        if (Line[0] != '|' && Line[0] != '.') break;
      }
      if (Line[0] != '|') break;  // this station is done

      std::string_view position_heading(Line);
      // Cutting at " (" keeps digits in the parentheses from being taken for a datum year. Without
      // a parenthesis the whole line is used.
      position_heading = position_heading.substr(0, position_heading.find(" ("));
      const YString datum = DatumOfHeading(position_heading);

      cartesian.Point.SetCartesian();
      geodetic.Point.SetEllipsoidal();
      cartesian.Name = station;
      cartesian.SystemName = datum;
      YString comment = Designation + " ;" + YString(position_heading) + " ;";

      // The line under the position heading must still be boxed; its text closes the comment of
      // both records.
      if (!ReadLine(false)) return false;
      if (Line[0] != '|') return false;
      cartesian.Comment = WithoutBars(comment + Line);
      geodetic.Name = cartesian.Name;
      geodetic.Comment = cartesian.Comment;
      geodetic.SystemName = cartesian.SystemName;

      double values[3] = {};
      double precisions[3] = {};
      double geo_values[3] = {};
      double geo_precisions[3] = {};
      // The X, Y and Z rows must follow one another directly. One unreadable row ends the parse
      // before either record of this block is added.
      for (int kind = 0; kind < 3; ++kind) {
        if (!ReadLine(false)) return false;
        if (!CORS_Line(values[kind], precisions[kind], geo_values[kind], geo_precisions[kind], kind)) {
          return false;
        }
      }
      cartesian.Point.SetFlags(cartesian.Point.GetFlags() | GeoCoordPoint::kPointHeightGiven);
      geodetic.Point.SetFlags(geodetic.Point.GetFlags() | GeoCoordPoint::kPointHeightGiven);
      for (int direction = 0; direction < 3; ++direction) {
        cartesian.Point.SetCoord(direction, values[direction], 0);
        geodetic.Point.SetCoord(direction, geo_values[direction],
                                direction < 2 ? GeoCoordPoint::kCoordAngle : 0);
        cartesian.Precision[direction] = precisions[direction];
        geodetic.Precision[direction] = geo_precisions[direction];
      }
      Add(cartesian);
      Add(geodetic);

      // This line decides how to go on: a "|" starts another round for the same station, anything
      // else returns to the search for a heading.
      if (!ReadLine(false)) return false;
    }
  }
}
