// The report module (Report.so): the report command with its user reports,
// configuration dialog and report group session. CReportEngineSession and
// CreateReportSession leave the module too (reports/command/report_session.h).
#include "framework/module/module_app.h"
#include "framework/module/module_export.h"
#include "reports/command/config_dialog.h"
#include "reports/command/report_command.h"

KV_BEGIN_OBJECT_MAP(g_object_map)
  KV_OBJECT_ENTRY(CLSID_ReportCommand, TReportCommand)
KV_END_OBJECT_MAP()

ObjectMapEntry* KvModuleObjectMap() { return g_object_map; }
const GUID& KvModuleTypeLibId() { return LIBID_KVReportLib; }

CModuleApp theApp;

// The configuration entry opens the report configuration dialog.
static const bool g_config_dialog_installed = (InstallReportConfigurationDialog(), true);
