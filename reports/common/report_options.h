// What every report engine's options class shares: the read-only "Main"
// property (always 1; the report command reads it of every item to tell
// the main items of a report) and the table of object classes an engine's
// command applies to.
#pragma once

#include <cstdint>

#include "framework/propobj/value_proxies.h"

inline constexpr int32_t kReportMainPropertyId = 2;
// Read-only property flags.
inline constexpr uint32_t kReportMainPropertyFlags = 0xC0;

// The options class derives from it; the getter takes no state.
class TReportMainFlag {
 public:
  unsigned char GetMainFlag() const { return 1; }
};

// The "Main" proxy of an options class P (derived from TReportMainFlag),
// for its factory's InsertProperty: writes refused (0x8004040F), only the
// value 1 valid, other value kinds 0x80040401.
template <class P>
TPropertyProxy* NewReportMainPropertyProxy(int32_t id = kReportMainPropertyId) {
  return new TROPropertyProxyImp<P, unsigned char>(id, "Main", kReportMainPropertyFlags, &P::GetMainFlag);
}

// The classes an engine's command applies to, for its
// GetApplicableClasses: no selection, and the host's folder objects (jobs).
const GUID* const* ReportEngineApplicableClasses();
