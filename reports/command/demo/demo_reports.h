// The demo's initial user reports, the application folder's reports.yff:
// "Survey report" (HTML) and "Survey report (Word)" (a Word document), each
// with the project text, point summary, baseline, station observations,
// repeated observations, logo and map-view picture items, in that order.
// The baseline item ticks RTK Topo beside its default methods, so the
// sample survey's RTK vector is reported.
#pragma once

#include <string>
#include <vector>

#include "reports/command/user_reports.h"

struct TDemoItem {
  const char* what;    // what the item shows, for notes
  const char* engine;  // the engine's class id in braces, or its ProgID
};

// The baseline engine's class id.
inline constexpr char kDemoBaselineEngine[] = "{7DF4E496-31D9-4BB5-9C0C-9B99207D6ED9}";

// The items of each demo report, in report order.
const std::vector<TDemoItem>& DemoReportItems();

// The demo reports with default options. An engine named by class id whose
// class cannot be made here is written as an opaque item (its class id
// alone), so it comes to life once its module is registered; one named by
// a ProgID that is not registered is left out. Each such case adds a line
// to `notes`.
std::vector<TUserReport> MakeDemoReports(std::vector<std::string>* notes);
