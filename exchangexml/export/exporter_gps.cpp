// GPS occupations on their own, and GPS observations together with the
// occupation at the end they are written for, as "GPS" elements.
#include <cmath>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/export/exporter_attribute_writes.h"
#include "exchangexml/export/exporter_values.h"
#include "framework/propobj/property_access.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_xml;

namespace {

// Occupation properties.
constexpr int32_t kOccPoint = 2;
constexpr int32_t kOccAntenna = 3;
constexpr int32_t kOccAntennaHeight = 4;
constexpr int32_t kOccSlant = 5;
constexpr int32_t kOccStart = 6;
constexpr int32_t kOccKind = 15;
constexpr int32_t kOccReceiver = 53;
constexpr int32_t kOccPosition = 54;
constexpr int32_t kOccOffsetAzimuth = 81;
constexpr int32_t kOccOffsetAlong = 82;
constexpr int32_t kOccOffsetHeight = 83;
constexpr int32_t kOccOffsetAcross = 84;
constexpr int32_t kOccOffset = 85;
// Observation properties.
constexpr int32_t kObsStartPoint = 3;
constexpr int32_t kObsEndPoint = 4;
constexpr int32_t kObsTime = 7;
constexpr int32_t kObsFlags = 46;
constexpr int32_t kObsSolution = 60;
constexpr int32_t kObsEpochs = 62;
constexpr int32_t kObsGpsCount = 63;
constexpr int32_t kObsGlonassCount = 64;
constexpr int32_t kObsHdop = 68;
constexpr int32_t kObsVdop = 69;
constexpr int32_t kObsAdjustment = 100;
// Both.
constexpr int32_t kDuration = 8;
constexpr int32_t kComment = 16;
constexpr int32_t kDx = 19;
constexpr int32_t kSigmaX = 90;  // 90..95: sigmas x, y, z, correlations xy, xz, yz
constexpr int32_t kVectorEvent = 60;
constexpr int32_t kPrecisionEvent = 90;

constexpr uint8_t kObsNeverExported = 0x01;
constexpr uint8_t kObsRtk = 0x02;
constexpr uint8_t kUseInAdjustment = 0x40;

// "Type" flags (base, topo, autotopo, offset).
constexpr int32_t kTypeBase = 1;
constexpr int32_t kTypeTopo = 2;
constexpr int32_t kTypeAutoTopo = 4;
constexpr int32_t kTypeOffset = 8;
// "SolutionType" flags.
constexpr int32_t kSolFixed = 1, kSolFloat = 2, kSolLaserAided = 4, kSolCode = 8, kSolL1 = 16, kSolL2 = 32,
                  kSolL1L2 = 64, kSolStandalone = 128, kSolL1L2C = 256, kSolWidelane = 512, kSolPhaseDiff = 1024;

bool IsStandaloneOccupationKind(uint32_t kind) { return kind == 0 || (kind >= 7 && kind <= 11); }

int32_t OccupationTypeFlags(uint32_t kind) {
  switch (kind) {
    case 0: return kTypeBase;
    case 1: return kTypeTopo;
    case 2: return kTypeAutoTopo;
    case 7: case 8: case 9: case 10: case 11: return kTypeTopo;
    default: return 0;
  }
}

// 0 for the kinds that carry no solution of their own.
int32_t OccupationSolutionFlags(uint32_t kind) {
  if (kind == 7 || kind == 9) return kSolStandalone;
  if (kind == 8 || kind == 10 || kind == 11) return kSolCode;
  return 0;
}

int32_t ObservationSolutionFlags(uint32_t solution) {
  int32_t flags = 0;
  switch (solution & 0x0C) {
    case 0x04: case 0x08: flags |= kSolFloat; break;
    case 0x0C: flags |= kSolFixed; break;
    default: break;
  }
  switch (solution & 0xF0) {
    case 0x10: flags |= kSolL1; break;
    case 0x20: flags |= kSolL2; break;
    case 0x30: flags |= kSolWidelane; break;
    case 0x50: flags |= kSolL1L2C; break;
    case 0x60: flags |= kSolCode; break;
    case 0x90: flags |= kSolPhaseDiff; break;
    case 0xF0: break;
    default: flags |= kSolL1L2; break;
  }
  if (solution & 0x1000) flags |= kSolLaserAided;
  return flags;
}

}  // namespace

bool ExchangeXMLExporter::SelectGPSObservation(IPropertyObject* observation, const TEventsMask* observation_mask,
                                               ComPtr<IPropertyObject>& occupation,
                                               const TEventsMask*& occupation_mask) {
  occupation = nullptr;
  occupation_mask = nullptr;
  // A kinematic run is no vector of its own: its points are written as
  // its auto-topo observations, which read the run's occupations and values
  // through their link. Writing the run too would come back as one more
  // auto-topo point.
  if (observation->is_GUID(CLSID_HostKinematicObservation) == S_OK) return false;
  const uint32_t flags = ReadUnsigned(observation, kObsFlags).value_or(0);
  if (flags & kObsNeverExported) return false;
  ComPtr<IPropertyObject> chosen(GetObjectFromSet(observation, false).get());
  if (chosen && (flags & kObsRtk) && ReadUnsigned(chosen.Get(), kOccKind).value_or(0) == 0)
    chosen = ComPtr<IPropertyObject>(GetObjectFromSet(observation, true).get());
  if (!chosen) return IsDeleteEvent(observation_mask);
  if (IsChangeFile()) occupation_mask = MaskOf(chosen.Get(), CLSID_HostGpsOccupation);
  occupation = chosen;
  return true;
}

TExchangeXMLElement* ExchangeXMLExporter::ExportGPS(IPropertyObject* occupation, IPropertyObject* observation,
                                                    TExchangeXMLElement* parent,
                                                    const TEventsMask* occupation_mask,
                                                    const TEventsMask* observation_mask) {
  // An occupation without a kind reads as kind 0, as a byte read of the
  // host gives it.
  const uint32_t kind = ReadUnsigned(occupation, kOccKind).value_or(0);
  if (observation == nullptr && (occupation == nullptr || !IsStandaloneOccupationKind(kind))) return nullptr;

  const TEventsMask* mask = observation ? observation_mask : occupation_mask;
  auto element = std::make_unique<TExchangeXMLElement>(kXmlGPS);
  element->SetText(kXaId, std::to_string(GetObjectId(observation ? observation : occupation)));
  if (IsInsertEvent(mask)) {
    element->SetInt(kXaStatus, kXmlStatusNew);
    mask = occupation_mask = observation_mask = nullptr;
  } else if (IsDeleteEvent(mask)) {
    element->SetInt(kXaStatus, kXmlStatusDeleted);
    return parent->AddChild(std::move(element));
  }
  if (observation == nullptr) occupation_mask = mask;

  const bool change = occupation_mask != nullptr || observation_mask != nullptr;
  // Outside a change everything is written; inside one only what the named
  // mask holds, and a missing value as the empty text.
  auto gate = [change](const TEventsMask* m, int32_t event) { return !change || (m && m->IsEvent(event)); };
  TExchangeXMLElement* e = element.get();

  // The occupation's part.
  if (gate(occupation_mask, kOccKind)) {
    int32_t type = OccupationTypeFlags(kind);
    if (ReadObject(occupation, kOccOffset)) type |= kTypeOffset;
    e->SetInt(kXaGPSType, type);
  }
  if (gate(occupation_mask, kOccPoint)) WriteReferenceId(*this, e, occupation, kOccPoint, kXaPoint, change);
  if (gate(mask, kComment)) WriteTextOf(e, observation ? observation : occupation, kComment, kXaComment, change);
  if (gate(occupation_mask, kOccAntenna)) WriteTextOf(e, occupation, kOccAntenna, kXaAntenna, change);
  if (gate(occupation_mask, kOccSlant))
    e->SetInt(kXaAntHtType, ReadUnsigned(occupation, kOccSlant).value_or(0) == 1 ? 1 : 0);
  if (gate(occupation_mask, kOccAntennaHeight))
    WriteMeasure(e, occupation, kOccAntennaHeight, kXaAntHt, change, 10, nullptr);
  const bool auto_topo = observation && observation->is_GUID(CLSID_HostAutoTopoObservation) == S_OK;
  if (!change && !auto_topo) {
    if (const ComPtr<IPropertyObject> record = ReadObject(occupation, kOccPosition)) {
      const GeoCoordPoint held(record.As<IGeoCoordPoint>().Get(), 0);
      GeoCoordPoint xyz;
      if (held.Convert(xyz, held.GetSystem(), 0, nullptr, nullptr, geo::kAllComponents) && xyz.GetPresent()) {
        const int32_t ids[] = {kXaX, kXaY, kXaZ};
        for (int d = 0; d < 3; ++d)
          if (xyz.GetCoordPresent(d)) e->SetDouble(ids[d], xyz.GetCoord(d), 10);
      }
    }
  }
  if (gate(occupation_mask, kOccReceiver)) WriteTextOf(e, occupation, kOccReceiver, kXaRcvId, change);
  // A missing offset reads as removed only on the element's own change.
  const bool own_mask = mask != nullptr;
  if (gate(occupation_mask, kOccOffsetAlong))
    WriteMeasure(e, occupation, kOccOffsetAlong, kXaOffsetAlong, own_mask, 10, nullptr);
  if (gate(occupation_mask, kOccOffsetAcross))
    WriteMeasure(e, occupation, kOccOffsetAcross, kXaOffsetAcross, own_mask, 10, nullptr);
  if (gate(occupation_mask, kOccOffsetHeight))
    WriteMeasure(e, occupation, kOccOffsetHeight, kXaOffsetHt, own_mask, 10, nullptr);
  if (gate(occupation_mask, kOccOffsetAzimuth))
    WriteDegrees(e, occupation, kOccOffsetAzimuth, kXaOffsetAz, change, 10);
  if (mask == nullptr)
    if (const int32_t solution = OccupationSolutionFlags(kind)) e->SetInt(kXaSolutionType, solution);

  // Times, of the observation when there is one.
  IPropertyObject* timed = observation ? observation : occupation;
  if (gate(mask, observation ? kObsTime : kOccStart)) {
    if (const auto time = ReadTimeNS(timed, observation ? kObsTime : kOccStart))
      e->SetTime(kXaTime, TGPSTime(time->Seconds()));
    else if (change)
      e->SetText(kXaTime, "");
  }
  if (gate(mask, kDuration)) {
    if (const auto duration = ReadTimeNS(timed, kDuration))
      e->SetDouble(kXaDuration, duration->Seconds() + duration->Nanoseconds() * 1e-9, 10);
    else if (change)
      e->SetText(kXaDuration, "");
  }

  if (observation != nullptr) {
    ComPtr<IPropertyObject> first(GetObjectFromSet(observation, true).get());
    const bool forward = first && first.Get() == occupation;
    ComPtr<IPropertyObject> other = forward ? ComPtr<IPropertyObject>(GetObjectFromSet(observation, false).get()) : first;
    if (gate(mask, kObsStartPoint)) e->SetBool(kXaCorrectBase, forward);
    if (gate(mask, forward ? kObsStartPoint : kObsEndPoint))
      WriteReferenceId(*this, e, observation, forward ? kObsStartPoint : kObsEndPoint, kXaPoint, change);
    if (gate(mask, forward ? kObsEndPoint : kObsStartPoint)) {
      if (other)
        e->SetText(kXaBase, std::to_string(GetObjectId(other.Get())));
      else if (change)
        e->SetText(kXaBase, "");
    }
    if (gate(mask, kVectorEvent)) {
      const int32_t vector_ids[] = {kXaDX, kXaDY, kXaDZ};
      for (int i = 0; i < 3; ++i) WriteMeasure(e, observation, kDx + i, vector_ids[i], change, 10, nullptr);
      const int32_t precision_ids[] = {kXaSX, kXaSY, kXaSZ, kXaCorrXY, kXaCorrXZ, kXaCorrYZ};
      for (int i = 0; i < 6; ++i) WriteFloat(e, observation, kSigmaX + i, precision_ids[i], change, 10);
      WriteFloat(e, observation, kObsHdop, kXaHDOP, change, 10);
      WriteFloat(e, observation, kObsVdop, kXaVDOP, change, 10);
      if (const auto solution = ReadUnsigned(observation, kObsSolution))
        e->SetInt(kXaSolutionType, ObservationSolutionFlags(*solution));
      else if (change)
        e->SetText(kXaSolutionType, "");
    }
    if (gate(mask, kObsAdjustment)) {
      if (ReadUnsigned(observation, kObsAdjustment).value_or(0) & kUseInAdjustment)
        e->SetBool(kXaUseInWA, true);
      else if (change)
        e->SetBool(kXaUseInWA, false);
    }
    if (gate(mask, kObsEpochs)) WriteIntegerOf(e, observation, kObsEpochs, kXaEpochs, change);
    if (gate(mask, kObsGpsCount)) WriteIntegerOf(e, observation, kObsGpsCount, kXaGPSCount, change);
    if (gate(mask, kObsGlonassCount)) WriteIntegerOf(e, observation, kObsGlonassCount, kXaGLNCount, change);
  } else if (gate(mask, kPrecisionEvent)) {
    const int32_t precision_ids[] = {kXaSX, kXaSY, kXaSZ, kXaCorrXY, kXaCorrXZ, kXaCorrYZ};
    for (int i = 0; i < 6; ++i) WriteFloat(e, occupation, kSigmaX + i, precision_ids[i], change, 10);
  }

  if (change && e->GetAttributeCount() <= 1) return nullptr;
  return parent->AddChild(std::move(element));
}
