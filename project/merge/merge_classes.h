// The classes the merge tells apart, named after the role they play in it.
#pragma once

#include "platform/com/com.h"
#include "platform/host/objects/host_classes.h"

namespace merge_classes {
inline constexpr const CLSID& kFileObject = CLSID_HostFileObject;
inline constexpr const CLSID& kJobBase = CLSID_HostJob;
inline constexpr const CLSID& kJobConfiguration = CLSID_HostJob;
// Job files of two kinds the host keeps apart: inserting one of them leaves
// bit 0 of the context's flag word clear.
inline constexpr CLSID kSpecialJobA = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8141");
inline constexpr CLSID kSpecialJobB = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8142");
inline constexpr const CLSID& kLocalization = CLSID_HostLocalization;
inline constexpr const CLSID& kLocalizationPair = CLSID_HostLocalizationPair;
inline constexpr const CLSID& kPoint = CLSID_HostPoint;
inline constexpr const CLSID& kGridToGround = CLSID_HostGridToGround;
inline constexpr const CLSID& kImportedJobRecord = CLSID_HostSourceRecord;
inline constexpr const CLSID& kGroundSystem = CLSID_HostGroundSystem;
inline constexpr const CLSID& kLocatedObject = CLSID_HostLocatedObject;
}  // namespace merge_classes
