// The raw data of a GPS occupation and its antenna offsets. The occupation's
// source record (51) keeps the texts of the observation file and of the
// navigation files that came with it, so the job carries its raw data and a
// saved job processes again; the occupation serves its source's epochs
// inside its span [6, 7) through IRawEpochSource, and the offsets from its
// mark to the antenna's L1 phase centre through IAntennaOffsets.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/gnssraw/ephemeris_interfaces.h"
#include "platform/gnssraw/epoch_windows.h"
#include "platform/gnssraw/raw_data_interfaces.h"
#include "platform/gnssraw/rinex_store.h"

// Source record properties besides its name (1): the observation text, and
// the navigation files as two element lists, names and texts, in step.
inline constexpr int32_t kPropSourceObservationText = 2;
inline constexpr int32_t kPropSourceNavigationNames = 3;
inline constexpr int32_t kPropSourceNavigationTexts = 4;

// The texts a source record keeps; false when it keeps no observation text.
bool ReadRinexSource(IPropertyObject* source_record, kv::gnssraw::RinexSource* out);
// Writes them (quietly: the caller's context records the new record).
HRESULT WriteRinexSource(IPropertyObject* source_record, const kv::gnssraw::RinexSource& source,
                         POExecutionContext* context);
// Writes the navigation files' names and texts alone, in `context`: a record
// kept without navigation takes the files that came later.
HRESULT WriteRinexNavigation(IPropertyObject* source_record, const std::vector<kv::gnssraw::NamedText>& navigation,
                             POExecutionContext* context);

// The store an occupation's epochs come from (parsed once per process from
// its source record's texts) and its span [6, 7); false without raw data.
bool OccupationRawData(IPropertyObject* occupation, std::shared_ptr<const kv::gnssraw::StoreOutcome>* outcome,
                       kv::gnssraw::TimeWindow* window);

// The mark to the antenna's L1 phase centre (north, east, up, metres) from
// the occupation's antenna height (4, slant 5), its eccentric offsets
// (81 azimuth, 82 along, 83 height, 84 across) and its antenna's L1 offsets
// (10 north, 8 east, 4 up; 3 radius and 6 slant correction for a slant
// height). Without an antenna every term counts 0. A slant height shorter
// than the antenna radius has no vertical part: `warning` gets the reason.
std::array<double, 3> MarkToL1Offset(IPropertyObject* occupation, std::string* warning = nullptr);
// The antenna reference point to the L1 phase centre: the antenna's L1
// offsets (north 10, east 8, up 4); zeros without an antenna.
std::array<double, 3> ReferenceToL1Offset(IPropertyObject* occupation);

// The faces of an occupation; the raw-epoch source is E_NOINTERFACE for an
// occupation without raw data (no source record, no text, or a text the
// reader refuses).
HRESULT CreateRawEpochSourceFace(IPropertyObject* occupation, void** out);
HRESULT CreateAntennaOffsetsFace(IPropertyObject* occupation, void** out);
// The broadcast ephemerides of the occupation's navigation files (GLONASS
// record times in UTC as the files give them; property 77 turns them into
// GPS time); E_NOINTERFACE without raw data, as for the raw epochs.
HRESULT CreateEphemerisSourceFace(IPropertyObject* occupation, void** out);
