// The component categories by which the host finds the modules' classes.
#pragma once

#include "platform/com/com.h"

// Gives each kind of module class its own category id, as a constant known at compile time. The
// nine ids differ only in their last digits, 0001 to 0009, so a new category needs a value not yet
// used here. Modules and host must agree on these values: a class registered under another id is
// not found by its category.
inline constexpr CATID CATID_KorvelClass = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0001");
inline constexpr CATID CATID_KorvelObject = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0002");
inline constexpr CATID CATID_KorvelFile = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0003");
inline constexpr CATID CATID_KorvelCommand = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0004");
inline constexpr CATID CATID_KorvelOptions = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0005");
inline constexpr CATID CATID_KorvelImportFilter = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0006");
inline constexpr CATID CATID_KorvelExportFilter = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0007");
inline constexpr CATID CATID_KorvelReportFilter = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0008");
inline constexpr CATID CATID_KorvelDefaultModuleSet = MakeGuid("6b1f0ca7-0000-4b7e-9d1a-0c7f4e2a0009");
