// The module's string-table entries that the KML writers and filters read
// (modules/KmlCmd/res/strings.neutral.tsv holds the texts).
#pragma once

#include <cstdint>

namespace kml::strings {

// Each value is the number under which LoadModuleString looks the text up, so a constant and its
// row in the table must change together. The numbering has gaps, for instance 104 and 105; a new
// constant needs a row of its own number.
inline constexpr uint32_t kEarthCadViewName = 100;
inline constexpr uint32_t kEarthCadViewComment = 101;
inline constexpr uint32_t kEarthMapViewName = 102;
inline constexpr uint32_t kEarthMapViewComment = 103;
inline constexpr uint32_t kMapViewTitle = 106;
inline constexpr uint32_t kMapViewDescription = 107;
inline constexpr uint32_t kPoints = 108;
inline constexpr uint32_t kCadFilterName = 113;
inline constexpr uint32_t kMapFilterName = 114;
inline constexpr uint32_t kCommandName = 115;
inline constexpr uint32_t kFileFilterText = 116;
inline constexpr uint32_t kCommandComment = 117;
inline constexpr uint32_t kFileMask = 118;
inline constexpr uint32_t kHeightAndCode = 126;
inline constexpr uint32_t kHeight = 127;
inline constexpr uint32_t kCode = 128;
inline constexpr uint32_t kEarthNotInstalled = 137;
inline constexpr uint32_t kEarthNotStarted = 138;
// The CAD view's own texts.
inline constexpr uint32_t kCadViewTitle = 140;
inline constexpr uint32_t kCadViewDescription = 141;
inline constexpr uint32_t kExportingCad = 142;
inline constexpr uint32_t kLines = 143;
inline constexpr uint32_t kRoads = 144;
inline constexpr uint32_t kSurfaces = 145;
inline constexpr uint32_t kContourLines = 146;
// The options page takes its texts from here: 147 labels the combo box, 148 and 149 are its two
// entries in that order, and 151 names the check box. The 149 is a string number, not to be
// confused with the stored mode 1 that stands for the same choice.
inline constexpr uint32_t kAltitude = 147;
inline constexpr uint32_t kClampedToGround = 148;
inline constexpr uint32_t kAbsolute = 149;
inline constexpr uint32_t kCommentPrefix = 150;
inline constexpr uint32_t kExtendToGround = 151;
inline constexpr uint32_t kExportingMap = 152;
inline constexpr uint32_t kPointsOnNoLayer = 156;
inline constexpr uint32_t kPointsWithoutPosition = 157;

}  // namespace kml::strings
