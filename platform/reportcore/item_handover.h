// The item side of the report item handover: an item session hands the
// name of its item file to the report group through IDataObject, as
// CF_TEXT in a TYMED_FILE medium whose file name the receiver frees.
#pragma once

#include <string>

#include "platform/com/data_object.h"
#include "platform/framework/ystring.h"

namespace kv::report {

// True for the one format an item hands out: CF_TEXT in TYMED_FILE.
bool IsItemFileFormat(const FORMATETC* format);

// GetData of an item session: S_FALSE for any other format or medium (and
// for a null format), E_POINTER for a null medium, E_OUTOFMEMORY when the
// name cannot be copied; else the medium holds a task-memory UTF-16 copy
// of `item_file` (no release object) and the answer is S_OK.
HRESULT HandOutItemFile(const YString& item_file, const FORMATETC* format, STGMEDIUM* medium);

// QueryGetData of an item session: S_OK for CF_TEXT in TYMED_FILE, else
// S_FALSE.
HRESULT QueryItemFileFormat(const FORMATETC* format);

// The group's side: asks `data` for its item file; an empty name and the
// failure when it has none. The medium is released here.
HRESULT TakeItemFile(IDataObject* data, YString* item_file);

}  // namespace kv::report
