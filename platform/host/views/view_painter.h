// Drawing the host's views of a job with cairo: a white ground, DejaVu Sans.
//
// Map and CAD views (view_scene.h's plan fitted by FitPlan): GPS
// observations as blue lines, total-station shots as green lines, then
// every point as a black mark of 5 × 5 pixels centred on the pixel that
// holds its plan position (floor of x and y), its name to the right.
// Occupation view: one row per point, top down in order of first
// occupation, each GPS occupation a blue bar across the job's time span
// (its earliest start at the left margin, its latest end at the right),
// the point's name above its bars.
#pragma once

#include <cairo.h>

#include "platform/host/views/view_scene.h"

namespace kv::views {

enum class ViewKind { kMap, kCad, kOccupation };

void PaintPlan(cairo_t* cr, const PlanScene& scene, int32_t width, int32_t height);
void PaintOccupations(cairo_t* cr, const OccupationScene& scene, int32_t width, int32_t height);
// Reads the job and paints the view of that kind on the whole surface.
void PaintView(cairo_surface_t* surface, IPropertyObject* job, ViewKind kind);

// The colours, for the tests that look at the pixels (0xRRGGBB).
inline constexpr uint32_t kGroundColour = 0xFFFFFF;
inline constexpr uint32_t kMarkColour = 0x000000;
inline constexpr uint32_t kGpsLineColour = 0x0059CC;
inline constexpr uint32_t kShotLineColour = 0x008C33;
inline constexpr uint32_t kOccupationColour = 0x3366CC;
inline constexpr int32_t kMarkSize = 5;

}  // namespace kv::views
