// The working files of an item session that writes its own XML (the
// repeated observations, the project text): report.css copied beside the
// items, the four temporary files made and handed to the host's trash.
#pragma once

#include "reports/common/report_files.h"

namespace kv::report {

struct ItemWorkingFiles {
  YString description, item, style_sheet, data;

  // S_OK, or MakeReportTempFiles' failure (nothing handed to the trash).
  HRESULT Make(IUnknown* environment) {
    const YString temp_folder = GetReportTempFolder();
    // A missing or refused copy leaves a working item without styles.
    CopyReportResourceToTempFolder(temp_folder, "report.css");
    const HRESULT hr = MakeReportTempFiles(temp_folder, description, item, style_sheet, data);
    if (FAILED(hr)) return hr;
    HandReportTempFilesToHost(environment, description, item, style_sheet, data);
    return S_OK;
  }
};

}  // namespace kv::report
