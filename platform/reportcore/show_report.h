// Showing a finished report: HTML in the report viewer, a Word document
// with the desktop's word processor. Both are shell requests (recorded by
// platform/shell, started by whoever runs them).
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// The viewer program's name in the application folder.
inline constexpr const char* kReportViewerProgram = "ReportShow";
// The verb of a request to open a document with the desktop's word
// processor (the handler of the OpenDocument text type, else the opener).
inline constexpr const char* kWordProcessorVerb = "edit";
inline constexpr const char* kWordProcessorType = "application/vnd.oasis.opendocument.text";

// Formats 0, 2 and 4: a request to start the viewer (GetAppDir() +
// "ReportShow") whose parameters are the file name as it is, one argument
// (requests are never run through a shell). Format 1: a request with
// the verb kWordProcessorVerb on the file. Any other format: nothing, and
// E_INVALIDARG. An empty file name: E_INVALIDARG. A refused request: its
// failure.
HRESULT ShowReport(const YString& file, IUnknown* environment, uint32_t output_format);
