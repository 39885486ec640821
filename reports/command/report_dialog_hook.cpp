/*
 * Holds one shared runner pointer, atomic so that different threads can set and read it.
 */
#include "reports/command/report_dialog_hook.h"

#include <atomic>

namespace {
std::atomic<TReportDialogRunner> g_runner{nullptr};
}  // namespace

void SetReportDialogRunner(TReportDialogRunner runner) { g_runner = runner; }
TReportDialogRunner GetReportDialogRunner() { return g_runner.load(); }
