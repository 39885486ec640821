/*
 * Paints a job's views onto a cairo surface. PaintView reads the job into a scene and passes it to
 * the plan or the occupation painter, which fills the ground first, then draws the shapes and last
 * the names, so that text lies on top. The painters work from the scene alone and never touch the
 * job. The font is resolved when text is first set up and then shared by all later drawing in the
 * process.
 */
#include "platform/host/views/view_painter.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kv::views {
namespace {

constexpr double kFontSize = 11;
constexpr double kMaxRowHeight = 30;

void SetColour(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Set up on first use and kept. A failure is kept as null too, which sends text to the fallback in
// SetFont.
FT_Library FontLibrary() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

// The font file: DejaVu Sans where Debian's fonts-dejavu-core puts it under
// the data folders, else what fontconfig offers for the name. Asking
// fontconfig first would load its configuration, which it never frees.
std::string ViewFontFile(int* index) {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs != nullptr && *dirs != 0 ? dirs : "/usr/local/share:/usr/share";
  // Walks the colon-separated folders. After the last one, end is the list's size and start
  // becomes one more, which ends the loop. An empty entry has end equal to start and is skipped,
  // as it would otherwise be searched from the root folder.
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string file = list.substr(start, end - start) + "/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (end > start && access(file.c_str(), R_OK) == 0) return file;
    start = end + 1;
  }
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  if (pattern == nullptr) return {};
  // Fontconfig needs both substitutions applied to the pattern before it is matched.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return {};
  std::string found;
  FcChar8* file = nullptr;
  // The string belongs to match, so it is copied before match is destroyed.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) found = reinterpret_cast<const char*>(file);
  FcPatternGetInteger(match, FC_INDEX, 0, index);
  FcPatternDestroy(match);
  return found;
}

// Loaded once and kept for the process. Not cairo's toy font API: that
// leaves fontconfig patterns behind every time it resolves a face.
cairo_font_face_t* MakeViewFont() {
  int index = 0;
  const std::string file = ViewFontFile(&index);
  FT_Face face = nullptr;
  if (file.empty() || FontLibrary() == nullptr || FT_New_Face(FontLibrary(), file.c_str(), index, &face) != 0)
    return nullptr;
  // Cairo does not take ownership of the FT_Face, which must outlive the font face. It is never
  // freed here, because the result is kept for the whole process.
  return cairo_ft_font_face_create_for_ft_face(face, 0);
}

void SetFont(cairo_t* cr) {
  // Resolved once, whatever the outcome: after a failure each later call uses cairo's own
  // selection by name without trying the file again.
  static cairo_font_face_t* font = MakeViewFont();
  if (font != nullptr)
    cairo_set_font_face(cr, font);
  else
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
}

void PaintGround(cairo_t* cr) {
  SetColour(cr, kGroundColour);
  cairo_paint(cr);
}

void StrokeLines(cairo_t* cr, const PlanScene& scene, const std::vector<PlanLine>& lines, const PlanFit& fit,
                 uint32_t colour) {
  if (lines.empty()) return;
  SetColour(cr, colour);
  cairo_set_line_width(cr, 1);
  // Each line starts with its own move_to, so one stroke draws them all as separate segments. The
  // from and to indices must lie within scene.points; they are not checked here.
  for (const PlanLine& line : lines) {
    const PlanPoint& a = scene.points[line.from];
    const PlanPoint& b = scene.points[line.to];
    cairo_move_to(cr, fit.X(a.east), fit.Y(a.north));
    cairo_line_to(cr, fit.X(b.east), fit.Y(b.north));
  }
  cairo_stroke(cr);
}

}  // namespace

void PaintPlan(cairo_t* cr, const PlanScene& scene, int32_t width, int32_t height) {
  PaintGround(cr);
  const PlanFit fit = FitPlan(scene.points, width, height);
  StrokeLines(cr, scene, scene.gps_lines, fit, kGpsLineColour);
  StrokeLines(cr, scene, scene.shot_lines, fit, kShotLineColour);
  SetColour(cr, kMarkColour);
  for (const PlanPoint& p : scene.points) {
    // Whole-pixel corners keep the mark's edges sharp. With kMarkSize 5 the integer half is 2, so
    // x = 100.7 becomes 100 and the mark covers pixels 98 to 102.
    const double x = std::floor(fit.X(p.east)), y = std::floor(fit.Y(p.north));
    cairo_rectangle(cr, x - kMarkSize / 2, y - kMarkSize / 2, kMarkSize, kMarkSize);
  }
  cairo_fill(cr);
  SetFont(cr);
  for (const PlanPoint& p : scene.points) {
    if (p.name.empty()) continue;
    cairo_move_to(cr, std::floor(fit.X(p.east)) + kMarkSize, std::floor(fit.Y(p.north)) - 4);
    cairo_show_text(cr, p.name.c_str());
  }
}

void PaintOccupations(cairo_t* cr, const OccupationScene& scene, int32_t width, int32_t height) {
  PaintGround(cr);
  // Stops with the bare ground: front() below needs at least one bar, and the row height is
  // divided by the number of rows.
  if (scene.bars.empty()) return;
  double first = scene.bars.front().start, last = scene.bars.front().end;
  for (const OccupationBar& bar : scene.bars) {
    first = std::min(first, bar.start);
    last = std::max(last, bar.end);
  }
  // An image smaller than its two margins would give a negative size, so it is held at 0.
  const double inner_width = std::max(0.0, width - 2 * kPlanMargin);
  const double inner_height = std::max(0.0, height - 2 * kPlanMargin);
  // Rows share the height but stop growing at the maximum: 5 rows in 100 pixels get 20 each, while
  // 3 rows in 360 get 30 and not 120.
  const double row_height = std::min(kMaxRowHeight, inner_height / static_cast<double>(scene.rows.size()));
  // If all bars start and end at the same moment the span is 0, and a scale of 0 avoids the
  // division and puts them at the left margin. Otherwise a span of 7200 seconds over 720 pixels
  // gives 0.1 pixel per second, so a bar of 3600 seconds is 360 wide.
  const double per_second = last > first ? inner_width / (last - first) : 0;
  auto row_top = [&](const std::string& point) {
    // Every bar's point should be among the rows; one that is not would land one row below the
    // last.
    const auto row = std::find(scene.rows.begin(), scene.rows.end(), point) - scene.rows.begin();
    return kPlanMargin + static_cast<double>(row) * row_height;
  };
  SetColour(cr, kOccupationColour);
  for (const OccupationBar& bar : scene.bars) {
    const double x0 = kPlanMargin + (bar.start - first) * per_second;
    const double x1 = kPlanMargin + (bar.end - first) * per_second;
    // In a row 30 high the name's baseline is at 12 and the bar runs from 13.5 to 27, so the two
    // do not collide. A bar is at least one pixel wide, which keeps a very short occupation
    // visible.
    cairo_rectangle(cr, x0, row_top(bar.point) + row_height * 0.45, std::max(1.0, x1 - x0), row_height * 0.45);
  }
  cairo_fill(cr);
  SetColour(cr, kMarkColour);
  SetFont(cr);
  for (const std::string& point : scene.rows) {
    cairo_move_to(cr, kPlanMargin, row_top(point) + row_height * 0.4);
    cairo_show_text(cr, point.c_str());
  }
}

void PaintView(cairo_surface_t* surface, IPropertyObject* job, ViewKind kind) {
  const int32_t width = cairo_image_surface_get_width(surface);
  const int32_t height = cairo_image_surface_get_height(surface);
  cairo_t* cr = cairo_create(surface);
  // Map and CAD share one painter and differ here only in the flag passed to ReadPlan.
  if (kind == ViewKind::kOccupation)
    PaintOccupations(cr, ReadOccupations(job), width, height);
  else
    PaintPlan(cr, ReadPlan(job, kind == ViewKind::kCad), width, height);
  cairo_destroy(cr);
  // Completes pending drawing so that the surface's pixels can be read directly afterwards.
  cairo_surface_flush(surface);
}

}  // namespace kv::views
