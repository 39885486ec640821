// Styles and notification codes of the standard controls the dialogs use:
// list boxes and list views, with the window styles they combine with.
#pragma once

#include "platform/ui/ui_types.h"

// Window styles beside those of ui_types.h.
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_BORDER = 0x00800000;
// Extended window styles.
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

// List box styles: LBS_NOTIFY sends selection changes and double clicks to
// the parent; LBS_SORT keeps added strings in order; the multiple-selection
// styles let several entries be selected at once.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_MULTIPLESEL = 0x0008;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
// List box answers and notifications (WM_COMMAND codes).
constexpr int32_t LB_ERR = -1;
constexpr int32_t LBN_SELCHANGE = 1;
constexpr int32_t LBN_DBLCLK = 2;

// List view styles.
constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_TYPEMASK = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
constexpr DWORD LVS_AUTOARRANGE = 0x0100;
constexpr DWORD LVS_EDITLABELS = 0x0200;
