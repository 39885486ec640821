// XSL transformations of report data into item files, on libxslt.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// Applies `style_sheet` to `xml_file` and writes the result to
// `output_file`, byte for byte as `xsltproc -o output_file style_sheet
// xml_file` writes it (the same parse options, the same serialisation).
// The sheet may read files but reaches no network, writes no file and
// makes no folder; only the output is written. `flag` is kept for the
// callers and changes nothing. S_OK, or a failure: the sheet or the data
// does not parse (E_FAIL), the transformation fails or is refused
// (E_FAIL), the output cannot be written (the system error as an HRESULT).
HRESULT xmlTrans(const YString& xml_file, const YString& style_sheet, const YString& output_file, bool flag);
