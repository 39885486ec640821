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

// A point's coordinates by kind (3-11, 17-20) from its position: the row's
// id chooses the system, form and coordinate (host_point_coordinates.cpp).
// Empty when the point has no position or the job lacks what the kind
// needs (a grid, a grid to ground).
HostDerive PointCoordinateDerivation(int32_t id);

// A GPS observation's vector in the local frame at its start point
// (host_gps_vector.cpp): precisions from the covariance turned into that
// frame, the length, and north, east and up. Empty when a component (or,
// for 17 and 18, the covariance or the start point's position) is missing.
HRESULT DeriveGpsHorizontalPrecision(THostObject* self, TStoredBinValue* out);
HRESULT DeriveGpsVerticalPrecision(THostObject* self, TStoredBinValue* out);
HRESULT DeriveGpsLength(THostObject* self, TStoredBinValue* out);
HRESULT DeriveGpsNorth(THostObject* self, TStoredBinValue* out);
HRESULT DeriveGpsEast(THostObject* self, TStoredBinValue* out);
HRESULT DeriveGpsUp(THostObject* self, TStoredBinValue* out);

// A total-station observation's station point name (through its
// occupation, 23 -> 2), and from the slope distance (11) and the zenith
// angle (10): SD sin Z, pi/2 - Z, SD cos Z. Empty without them.
HRESULT DeriveTsStationName(THostObject* self, TStoredBinValue* out);
HRESULT DeriveTsHorizontalDistance(THostObject* self, TStoredBinValue* out);
HRESULT DeriveTsVerticalAngle(THostObject* self, TStoredBinValue* out);
HRESULT DeriveTsVerticalDistance(THostObject* self, TStoredBinValue* out);
