/*
 * Holds one static, null-terminated table, so callers may keep the pointer.
 */
#include "reports/common/report_options.h"

#include "platform/host/objects/host_classes.h"

const GUID* const* ReportEngineApplicableClasses() {
  static const GUID* const kTable[] = {&GUID_NULL, &CLSID_HostJob, nullptr};
  return kTable;
}
