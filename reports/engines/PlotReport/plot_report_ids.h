// Class ids and texts of the picture report engines (map view, CAD view,
// occupation view items), one descriptor per engine.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/host/objects/host_classes.h"

// The engine ids are written to the registry and used to create the engines, so a changed id needs
// a new registration.
inline constexpr CLSID CLSID_MapViewReportEngine = MakeGuid("042a6788-a7b9-421b-bfca-8db1bbc4b197");
inline constexpr CLSID CLSID_CADViewReportEngine = MakeGuid("79d5543e-a178-407c-bf1b-624cb60a3be4");
inline constexpr CLSID CLSID_OccupationViewReportEngine = MakeGuid("45b50507-8f50-4be8-b879-36343d19cdff");
// The options classes have no object-map row; their ids name them to the framework.
inline constexpr CLSID CLSID_MapViewReportOptions = MakeGuid("edac521a-e7c4-4bf5-9740-cd9aa76ca851");
inline constexpr CLSID CLSID_CADViewReportOptions = MakeGuid("dcc2799b-e67d-47c7-b8e4-9c2f7a81a196");
inline constexpr CLSID CLSID_OccupationViewReportOptions = MakeGuid("38087180-e039-4cf7-8a40-d9b8263e8306");
// One library id for the whole module: UpdateRegistry passes it for each of the three engines.
inline constexpr GUID LIBID_KVPlotReportLib = MakeGuid("11131a93-c43b-49a8-97c8-8127bcb9aad1");

// String table of the module.
namespace plot_strings {
// These numbers have to match the entries of the module's string table, from which
// LoadModuleString takes the texts. kGeneral captions the single section on the sheets of all
// three items.
inline constexpr uint32_t kMapName = 100, kMapComment = 101, kMapSheetTitle = 102, kGeneral = 103;
inline constexpr uint32_t kCadName = 104, kCadComment = 105, kCadSheetTitle = 106;
// No sheet title follows here, because the occupation item's descriptor names kMapSheetTitle.
inline constexpr uint32_t kOccupationName = 107, kOccupationComment = 108;
inline constexpr uint32_t kPictureWidth = 113, kPictureHeight = 114, kUseOriginalSize = 115;
}  // namespace plot_strings

// What tells the three engines apart.
struct PictureItem {
  // Given to the registration as the engine's class id, while `options` is what GetObjectCLSID
  // returns for the options class.
  const CLSID* engine;
  const CLSID* options;
  const CLSID* view;  // the host's view class pictured
  // The middle part of the registered name: "MapViewReportEngine" ends up as
  // "Korvel.MapViewReportEngine", with ".1" added for the versioned form.
  const char* progid_name;
  const char* description;
  uint32_t name_string;
  uint32_t comment_string;
  // Passed to the options factory's Init as the type name.
  const char* options_type_name;
  uint32_t sheet_title_string;
  // Number of the "General" section and base of its entries' numbers, each being the section plus
  // the property id. With ids 10 to 12 the map item uses 1110 to 1112 and the CAD item 1210 to
  // 1212; an id of 100 would carry the map item's entry onto 1200, the CAD item's section.
  int32_t section;
  // Used twice: as the alt text of the picture in the HTML and as the view's name in the log
  // message about a lost picture.
  const char* alt_text;
};

inline constexpr PictureItem kMapViewItem{&CLSID_MapViewReportEngine,
                                          &CLSID_MapViewReportOptions,
                                          &CLSID_HostMapView,
                                          "MapViewReportEngine",
                                          "Map View Item",
                                          plot_strings::kMapName,
                                          plot_strings::kMapComment,
                                          "MapViewReportOptions",
                                          plot_strings::kMapSheetTitle,
                                          1100,
                                          "Map View"};
// The address of this descriptor, not its contents, makes the CAD classes distinct types.
inline constexpr PictureItem kCadViewItem{&CLSID_CADViewReportEngine,
                                          &CLSID_CADViewReportOptions,
                                          &CLSID_HostCadView,
                                          "CADViewReportEngine",
                                          "CAD View Item",
                                          plot_strings::kCadName,
                                          plot_strings::kCadComment,
                                          "CADViewReportOptions",
                                          plot_strings::kCadSheetTitle,
                                          1200,
                                          "CAD View"};
// Its options register the map item's type name and sheet, as the map item does.
inline constexpr PictureItem kOccupationViewItem{&CLSID_OccupationViewReportEngine,
                                                 &CLSID_OccupationViewReportOptions,
                                                 &CLSID_HostOccupationView,
                                                 "OccupationViewReportEngine",
                                                 "Occupation View Item",
                                                 plot_strings::kOccupationName,
                                                 plot_strings::kOccupationComment,
                                                 "MapViewReportOptions",
                                                 plot_strings::kMapSheetTitle,
                                                 1100,
                                                 "Occupation View"};
