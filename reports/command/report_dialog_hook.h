// How the report command reaches its configuration dialog. The dialog's
// code registers its runner when the module starts; without one the
// configuration entry changes nothing (the reports are saved as they are).
#pragma once

#include <vector>

#include "platform/framework/commands/command.h"
#include "platform/ui/ui_types.h"
#include "reports/command/user_reports.h"

// Runs the dialog modally over `parent` on the command's reports; on every
// way of closing it has written its list back into `reports`.
using TReportDialogRunner = HRESULT (*)(HWND parent, IUnknown* environment, IPropertyObjectSet* selection,
                                        std::vector<TUserReport>* reports, IPropertyObjectCommand* command);

void SetReportDialogRunner(TReportDialogRunner runner);
TReportDialogRunner GetReportDialogRunner();
