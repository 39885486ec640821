#include "project/merge/insert_steps.h"

#include "platform/host/insert/insert_functions.h"
#include "project/merge/rights_of_users.h"

namespace {
using P = IPropertyObject*;

// Adapters over the functions' own argument lists.
template <HRESULT (*F)(P, P, P)>
HRESULT WithRecord(P p, P j, P r, uint32_t) {
  return F(p, j, r);
}
template <HRESULT (*F)(P, P, P, uint32_t)>
HRESULT WithFlags(P p, P j, P r, uint32_t flags) {
  return F(p, j, r, flags);
}
template <HRESULT (*F)(P, P)>
HRESULT JobOnly(P p, P j, P, uint32_t) {
  return F(p, j);
}
HRESULT PointsStep(P p, P j, P r, uint32_t) { return InsertPoints(p, j, r, true); }
}  // namespace

const std::vector<TInsertStep>& InsertSteps() {
  static const std::vector<TInsertStep> steps = {
      {"InsertPPGPS", WithRecord<InsertPPGPS>},
      {"InsertRTKAndImportGPS", WithRecord<InsertRTKAndImportGPS>},
      {"InsertTSObs", WithRecord<InsertTSObs>},
      {"InsertDLObs", WithRecord<InsertDLObs>},
      {"InsertTapeObs", WithRecord<InsertTapeObs>},
      {"InsertCodesAndAttributes", WithRecord<InsertCodesAndAttributes>},
      {"InsertScanSessions", WithRecord<InsertScanSessions>},
      {"InsertSurfaces", WithFlags<InsertSurfaces>},
      {"InsertRoadHALs", WithFlags<InsertRoadHALs>},
      {"InsertRoadVALs", WithFlags<InsertRoadVALs>},
      {"InsertRoadXSects", WithFlags<InsertRoadXSects>},
      {"InsertRoads", WithFlags<InsertRoads>},
      {"InsertXSTemplates", WithFlags<InsertXSTemplates>},
      {"InsertLines", WithRecord<InsertLines>},
      {"InsertPoints", PointsStep},
      {"InsertStakedPoints", JobOnly<InsertStakedPoints>},
      {"InsertCoGoObjects", WithFlags<InsertCoGoObjects>},
      {"InsertLayers", JobOnly<InsertLayers>},
      {"InsertImages", WithRecord<InsertImages>},
      {"InsertStereopairs", WithRecord<InsertStereopairs>},
      {"InsertRightsOfUsers", JobOnly<InsertRightsOfUsers>},
  };
  return steps;
}
