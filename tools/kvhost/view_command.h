// `kvhost view`: opens a view command's view (a command answering
// IViewCommand, such as Korvel.EpochGrid.1) on objects of a job, as the
// host shows it (in a frame window below the main window), optionally
// selects rows and runs context-menu commands in its list panes, and
// prints what each pane shows: "# <pane>" then its shown column titles
// and its rows, TAB between cells, in the shown column order.
//
//   kvhost view --job JOB --command PROGID --select [CLASS:]NAME
//               [--rows PANE=all|I,J...] [--menu PANE=COMMAND]...
//               [--answers FILE] [--save NEWFILE [--force]]
//
// A pane is named by its column in the view, 0 (left) or 1 (right), or as
// "left" and "right". Answers S_OK or the failure.
#pragma once

#include "tools/kvhost/command_context.h"

namespace kvhost {

HRESULT ViewCommand(const CommandContext& context);

}  // namespace kvhost
