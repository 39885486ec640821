// Class ids, command ids, shortcuts and string-table entries of the
// selection module.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_SelectAllCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7101");
inline constexpr CLSID CLSID_SelectNoneCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7102");
inline constexpr CLSID CLSID_InvertSelectionCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7103");
inline constexpr CLSID CLSID_SelectPointsCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7104");
inline constexpr CLSID CLSID_SelectTSOccupsCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7105");
inline constexpr CLSID CLSID_SelectGPSOccupsCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7106");
inline constexpr CLSID CLSID_SelectTSObsCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7107");
inline constexpr CLSID CLSID_SelectGPSObsCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7108");
inline constexpr CLSID CLSID_ArrangeTablesBySelCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e7109");
inline constexpr CLSID CLSID_ShowRelatedObjectsCommand = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e710a");
inline constexpr GUID LIBID_KVSelectLib = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e71ff");

// Registry scripts: one per class, numbered as the classes above.
namespace select_scripts {
inline constexpr uint32_t kSelectAll = 1;
inline constexpr uint32_t kSelectNone = 2;
inline constexpr uint32_t kInvertSelection = 3;
inline constexpr uint32_t kSelectPoints = 4;
inline constexpr uint32_t kSelectTSOccups = 5;
inline constexpr uint32_t kSelectGPSOccups = 6;
inline constexpr uint32_t kSelectTSObs = 7;
inline constexpr uint32_t kSelectGPSObs = 8;
inline constexpr uint32_t kArrangeTables = 9;
inline constexpr uint32_t kShowRelated = 10;
}  // namespace select_scripts

// Every selection command sits in menu group 32 but Show related objects.
inline constexpr uint32_t kSelectGroup = 32;
inline constexpr uint32_t kSubCommandHelpId = 1000000;

// The registration of one command of the selection menu: its texts (string
// ids), shortcut (letter in the low byte, modifier bits in the high byte),
// command id (also its bitmap) and help id.
struct TSelectCommandRow {
  uint32_t menu_text;
  uint32_t comment;
  uint16_t shortcut;
  uint16_t command_id;
  uint32_t help_id;
};

namespace select_rows {
inline constexpr TSelectCommandRow kSelectAll{213, 101, 0x0841, 5708, 2000};
inline constexpr TSelectCommandRow kSelectNone{214, 103, 0x0C4E, 5709, 2001};
inline constexpr TSelectCommandRow kInvertSelection{215, 105, 0x0C49, 5710, 2002};
inline constexpr TSelectCommandRow kSelectPoints{216, 107, 0x0C50, 5711, 2003};
inline constexpr TSelectCommandRow kSelectTSOccups{217, 109, 0x0C54, 5712, 2004};
inline constexpr TSelectCommandRow kSelectGPSOccups{218, 111, 0x0C47, 5713, 2005};
inline constexpr TSelectCommandRow kSelectTSObs{219, 113, 0x0C4D, 5714, 2006};
inline constexpr TSelectCommandRow kSelectGPSObs{220, 115, 0x0C4F, 5715, 2007};
}  // namespace select_rows

// Sub-command ids of the criteria commands (one per object class offered).
inline constexpr uint16_t kSelectPointsSubId = 5823;
inline constexpr uint16_t kSelectGPSOccupsSubId = 5824;
inline constexpr uint16_t kSelectGPSObsSubId = 5825;
inline constexpr uint16_t kSelectTSOccupsSubId = 5826;
inline constexpr uint16_t kSelectTSObsForObsSubId = 5827;
inline constexpr uint16_t kSelectTSObsForOccupSubId = 5828;

// Arrange Tables By Selection and Show related objects.
inline constexpr uint16_t kArrangeTablesCommandId = 5798;
inline constexpr uint32_t kArrangeTablesHelpId = 2008;
inline constexpr uint16_t kShowRelatedCommandId = 5801;
inline constexpr uint32_t kShowRelatedGroup = 16;
inline constexpr int32_t kShowRelatedSubCount = 21;

namespace select_strings {
inline constexpr uint32_t kOk = 1;
inline constexpr uint32_t kCancel = 2;
inline constexpr uint32_t kSelectPointsTitle = 122;
inline constexpr uint32_t kSelectGPSOccupsTitle = 160;
inline constexpr uint32_t kSelectTSOccupsTitle = 170;
inline constexpr uint32_t kSelectGPSObsTitle = 190;
inline constexpr uint32_t kSelectTSObsTitle = 203;
inline constexpr uint32_t kSetDefault = 206;
inline constexpr uint32_t kClearCurrentSelection = 207;
inline constexpr uint32_t kArrangeTablesMenu = 226;
inline constexpr uint32_t kArrangeTablesComment = 227;
inline constexpr uint32_t kShowRelatedMenu = 228;
inline constexpr uint32_t kShowRelatedComment = 229;
inline constexpr uint32_t kShowRelatedFirstSub = 230;  // menu 230 + 2k, comment 231 + 2k
inline constexpr uint32_t kNoObjectsToShow = 272;
}  // namespace select_strings

// Control ids shared by every criteria dialog.
inline constexpr int32_t kSetDefaultId = 8071;
inline constexpr int32_t kClearSelectionId = 8072;
inline constexpr uint32_t kCriteriaDialogHelpId = 2000;
// Labels take no input and no command: no control id of their own (id 1
// would be IDOK's, which the scripted "OK" answer looks up).
inline constexpr int32_t kLabelId = 0;
