// Where the report resources live and where an item session works: the
// reports folder, the temporary folder, the four temporary files of an
// item session that writes its own XML, and the copies of report.css and
// the logo picture beside the item files.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// The application folder's "reports/" (ends with "/").
YString GetReportsFolder();
// The user's temporary folder (ends with "/"); empty when there is none.
YString GetReportTempFolder();

// The four temporary files of an item session, each a new empty file with a
// unique name in the folder, made in the order "RPT" (report description),
// "ITM" (the item file handed to the report), "XSL" (the generated style
// sheet) and "XML" (the data). Stops at the first failure and answers it as
// an HRESULT (never a success); the outputs of files not made keep their
// values, and the files made before stay, not yet handed to the host.
HRESULT MakeReportTempFiles(const YString& temp_folder, YString& description_file, YString& item_file,
                            YString& style_sheet_file, YString& data_file);

// Hands the files to the host's trash (the host deletes them when it ends),
// in the order given; empty names are passed over.
void HandReportTempFilesToHost(IUnknown* environment, const YString& description_file, const YString& item_file,
                               const YString& style_sheet_file, const YString& data_file);

// Copies source to target through a new private file (mode 0600) beside
// the target. With `replace` the copy is renamed over the target: an
// existing file, or a link planted under its name, is replaced, never
// written through. Without it the copy is published under the target's name
// without replacing (kvshell::PublishWithoutReplacing), which fails with
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when that name is taken (by a file
// or a link); nothing is ever overwritten. Either way the target appears
// whole (but on a file system without links, which gets a copy) or not at
// all, and the private file is gone after.
HRESULT CopyFilePrivately(const YString& source, const YString& target, bool replace);

// The copy of a reports-folder resource (report.css, the logo picture)
// into the temporary folder under its own name, replacing an older copy.
// A missing source or a refused copy leaves a working item without the
// resource: the callers may ignore the answer.
HRESULT CopyReportResourceToTempFolder(const YString& temp_folder, const char* resource_name);
