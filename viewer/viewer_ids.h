// The report viewer's resource and command ids.
#pragma once

#include <cstdint>

#include "platform/webview/html_view2.h"

namespace reportshow {

// The main frame's resources: menu, accelerators, icon and document texts.
inline constexpr uint32_t IDR_MAINFRAME = 10000;
inline constexpr uint32_t IDB_TOOLBAR_HOT = 10001;
inline constexpr uint32_t IDB_TOOLBAR = 10002;

inline constexpr uint32_t IDS_OK = 1;
inline constexpr uint32_t IDS_ABOUTBOX = 12000;
inline constexpr uint32_t IDS_VERSION = 12001;
inline constexpr uint32_t IDS_LEGAL_1 = 12002;
inline constexpr uint32_t IDS_BUILD_DATE = 12006;
// The toolbar's button texts: IDS_TOOLBAR_FIRST + button number.
inline constexpr uint32_t IDS_TOOLBAR_FIRST = 12007;
inline constexpr uint32_t IDS_APP_TITLE = 57344;
inline constexpr uint32_t IDS_IDLE_MESSAGE = 57345;

// The licence's edit field in the about box.
inline constexpr int32_t IDC_LICENCE = 100;

// Taken by Tab, whose handler does nothing, so that Tab does nothing.
inline constexpr int32_t ID_TAB_NOTHING = 11000;

}  // namespace reportshow
