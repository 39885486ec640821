// The processing core: runs the units of a processing or raw-filter task
// through RTKLIB's rnx2rtkp, several at once, and writes their results into
// the task's result file. A session drives it through the core's window.
//
//   HWND core = RunTask(text);       // null: the task cannot run
//   SendMessage(core, RegisterWindowMessage("EngCtrlWndMsg"), 3, 0)  -> per cent done
//   SendMessage(core, RegisterWindowMessage("EngCtrlWndMsg"), 0, 0)  -> stop: no result file
//   IsWindow(core) == FALSE          // finished: the result file is in place
#pragma once

#include <memory>
#include <string>

#include "platform/proccore/observation_facts.h"
#include "platform/proccore/result_records.h"
#include "platform/ui/ui_types.h"

// Reads the task and starts it on a thread of the core's own, which owns the
// answered window and handles its messages at least every 20 ms. Null when
// the task cannot be read or the tool cannot be found. The window goes when
// the core has finished: after the result file was renamed into place, or
// after a stop (then no result file).
HWND RunTask(const char* task_text);

namespace kvproccore {

// The registered message of the core's window and its two uses.
inline constexpr const char* kControlMessageName = "EngCtrlWndMsg";
inline constexpr WPARAM kControlStop = 0;
inline constexpr WPARAM kControlProgress = 3;

// The process's answers to what the core needs besides the tool: the raw
// data's epoch times and signals (none by default), and the result-file
// writer (by default the result-file library's; an empty factory restores
// it). A run takes what is installed when it starts.
void SetObservationFacts(std::shared_ptr<IObservationFacts> facts);
void SetResultWriterFactory(ResultWriterFactory factory);

// The rnx2rtkp program: $KV_RNX2RTKP when set (it must name an executable
// file), else the first on $PATH; empty when there is none.
std::string FindTool();

}  // namespace kvproccore
