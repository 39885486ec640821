// Class ids, string ids and property ids of the job document, for the
// module that serves it and the code that creates or reads it.
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_KorvelToolsProject = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8101");
inline constexpr GUID LIBID_KVProject = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b81ff");
// Two classes the module's type library lists and its registry scripts 2
// and 5 describe, but that no object-map row serves: they are never
// registered.
inline constexpr CLSID CLSID_KorvelToolsProjectProperties = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8104");
inline constexpr CLSID CLSID_UpdateCmd = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8105");

// The project's module string table.
inline constexpr uint32_t kStrJobKind = 101;            // "Korvel Tools Job"
inline constexpr uint32_t kStrModuleFailed = 102;       // "Module "%s" failed to load : %s"
inline constexpr uint32_t kStrComment = 124;
inline constexpr uint32_t kStrCreatedBy = 125;
inline constexpr uint32_t kStrDateCreated = 126;
inline constexpr uint32_t kStrGeneral = 127;
inline constexpr uint32_t kStrLocalization = 131;       // "Localization"
inline constexpr uint32_t kStrJobType = 141;

// The registry scripts of the module: the project class (1), the two
// filters (3, 4), and the two scripts no row runs (2, 5).
inline constexpr uint32_t kProjectRegistryScript = 1;
inline constexpr uint32_t kPropertiesRegistryScript = 2;
inline constexpr uint32_t kUpdateCmdRegistryScript = 5;

// Property ids of the job: the project's own ...
inline constexpr int32_t kJobDate = 9;
inline constexpr int32_t kJobSurveyor = 12;
inline constexpr int32_t kJobComment = 16;
inline constexpr int32_t kJobDisabled = 48;
inline constexpr int32_t kJobServerType = 61;
inline constexpr int32_t kJobNeedUpdate = 84;
// ... and those of the aggregated job base object it exposes.
inline constexpr int32_t kJobFileName = 1;
inline constexpr int32_t kJobKind = 3;
inline constexpr int32_t kJobLocalization = 25;
inline constexpr int32_t kJobCoordinateSystem = 28;
inline constexpr int32_t kJobDatum = 29;
inline constexpr int32_t kJobGridToGround = 30;
inline constexpr int32_t kJobMembers = 50;
inline constexpr int32_t kJobLayers = 51;
inline constexpr int32_t kJobCurrentLayer = 52;
inline constexpr int32_t kJobTarget = 60;

// The post the project sends after a committed save.
inline constexpr int32_t kPostJobSaved = 200;
// The post that a change of the job's coordinate system sends.
inline constexpr int32_t kPostCoordinateSystem = 28;

// Property 8 of a grid coordinate system: set when it is a datum system only.
inline constexpr int32_t kGridDatumOnly = 8;
// Property 4 of a layer: the current layer.
inline constexpr int32_t kLayerCurrent = 4;

// The job base class is not registered, so no project class object.
inline constexpr HRESULT KV_E_NO_JOB_CLASS = MakeHResult(0x80040021u);
