// The behaviours that schema rows name: derived values. Each reads the
// object it is asked for and hands back a value of the row's type.
#pragma once

#include "platform/host/objects/host_schema.h"

// The file title of property 1: no folder, no extension ("" for a new job).
HRESULT DeriveFileTitle(THostObject* self, TStoredBinValue* out);
// Property 1 of the project that property 60 names (the job options mirror it).
HRESULT DeriveProjectPath(THostObject* self, TStoredBinValue* out);
// The names of the point's codes (the point codes whose 48 is the point),
// joined by ",", in the order they were attached.
HRESULT DeriveCodesText(THostObject* self, TStoredBinValue* out);
// 1 when the total-station observation's exclusion bits (66) leave out the
// horizontal angle (0x01), the zenith angle (0x02) or the slope distance
// (0x08), else 0: the exclusions are kept in one place.
HRESULT DeriveExcludedHA(THostObject* self, TStoredBinValue* out);
HRESULT DeriveExcludedZA(THostObject* self, TStoredBinValue* out);
HRESULT DeriveExcludedSD(THostObject* self, TStoredBinValue* out);

// "C:\jobs\North.kvp" -> "North"; both separators are accepted.
YString FileTitleOf(const YString& path);
