// Total-station occupations and observations as "TS" elements, level runs
// and level observations as "DL" elements. Lengths are converted by the
// object's own unit (property 31); angles are held in radians and written
// in degrees.
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/export/exporter_attribute_writes.h"
#include "exchangexml/export/exporter_values.h"
#include "platform/geo/geo_coord_point.h"

using namespace exchange_xml;

namespace {

constexpr int32_t kPoint = 2;
constexpr int32_t kComment = 16;
constexpr int32_t kTime = 13;
constexpr int32_t kOwnerRef = 23;  // the observation's station or run
constexpr int32_t kUnit = 31;
// Total-station occupation.
constexpr int32_t kStationHeight = 3;
constexpr int32_t kStationInstrument = 10;
// Total-station observation.
constexpr int32_t kTargetHeight = 5;
constexpr int32_t kAzimuth = 6;
constexpr int32_t kHorizontalAngle = 7;
constexpr int32_t kZenithAngle = 10;
constexpr int32_t kSlopeDistance = 11;
constexpr int32_t kOffsetAlong = 40;
constexpr int32_t kOffsetAcross = 41;
constexpr int32_t kOffsetHeight = 42;
constexpr int32_t kRepetition = 65;
constexpr int32_t kExclusionsEvent = 66;
constexpr int32_t kExcludedHA = 67, kExcludedZA = 68, kExcludedSD = 69;
constexpr int32_t kObservationType = 73;
constexpr int32_t kTargetCoordinates = 75;
constexpr int32_t kImagesEvent = 80;
// Level run and observation.
constexpr int32_t kRunName = 1;
constexpr int32_t kMidWire = 10;
constexpr int32_t kDistance = 11;
constexpr int32_t kLevelOffsetHeight = 12;
constexpr int32_t kStdDev = 35;
constexpr int32_t kReadingKind = 63;
constexpr int32_t kElevation = 102;

constexpr int32_t kTsTypeStation = 1;
constexpr int32_t kDlTypeRun = 1;
constexpr int32_t kAngleDecimals = 12;

// The "Type" flags of a total station's observation type byte: the sighting
// (bits 0-2), the resection (bits 3-4) and, for bytes above 31, the shape
// of the measured target (bits 5-7).
int32_t ObservationTypeFlags(uint8_t type) {
  int32_t flags;
  switch (type & 0x07) {
    case 1: flags = 8; break;   // BS
    case 2: flags = 16; break;  // FS
    case 3: flags = 2; break;   // BKB
    default: flags = 4; break;  // SS
  }
  switch (type & 0x18) {
    case 0x08: flags |= 32; break;  // hz.resect
    case 0x10: flags |= 64; break;  // ht.resect
    case 0x18: flags |= 96; break;  // both: resect
    default: break;
  }
  if (type > 31) {
    switch (type & 0xE0) {
      case 0x20: flags |= 128; break;   // side
      case 0x40: flags |= 256; break;   // center
      case 0x60: flags |= 512; break;   // vert
      case 0x80: flags |= 1024; break;  // line
      case 0xA0: flags |= 2048; break;  // plane
      case 0xC0: flags |= 4096; break;  // corner
      case 0xE0: flags |= 8192; break;  // horzvert
      default: break;
    }
  }
  return flags;
}

// "Repeat": the whole multi-backsight pattern is tested before its single
// bits, or a multi-backsight set would come back as two faces.
constexpr uint8_t kRepeatMultiBacksight = 0x13;
std::optional<int32_t> RepeatOf(uint8_t repetition) {
  if ((repetition & kRepeatMultiBacksight) == kRepeatMultiBacksight) return 3;  // multibs
  if (repetition & 0x01) return 1;                                             // 2face
  if (repetition & 0x02) return 2;                                             // repeat
  if (repetition & 0x10) return 3;                                             // multibs
  return std::nullopt;
}

// The level reading kind's "Type": SS, BS, FS; no flag for other kinds.
std::optional<int32_t> ReadingKindFlags(uint32_t kind) {
  switch (kind) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 8;
    default: return std::nullopt;
  }
}

// The element with "id" and the insert and delete rules applied: null when
// the object is deleted (its element is appended already); `mask` is
// dropped for an inserted object.
std::unique_ptr<TExchangeXMLElement> StartElement(ExchangeXMLExporter& exporter, int32_t kind,
                                                  IPropertyObject* object, TExchangeXMLElement* parent,
                                                  const TEventsMask*& mask) {
  auto element = std::make_unique<TExchangeXMLElement>(kind);
  element->SetText(kXaId, std::to_string(exporter.GetObjectId(object)));
  if (IsInsertEvent(mask)) {
    element->SetInt(kXaStatus, kXmlStatusNew);
    mask = nullptr;
  } else if (IsDeleteEvent(mask)) {
    element->SetInt(kXaStatus, kXmlStatusDeleted);
    parent->AddChild(std::move(element));
    return nullptr;
  }
  return element;
}

// With a change mask, an element that holds nothing but "id" is left out.
TExchangeXMLElement* Finish(std::unique_ptr<TExchangeXMLElement> element, TExchangeXMLElement* parent,
                            const TEventsMask* mask, bool keep_anyway = false) {
  if (mask != nullptr && element->GetAttributeCount() <= 1 && !keep_anyway) return nullptr;
  return parent->AddChild(std::move(element));
}

}  // namespace

TExchangeXMLElement* ExchangeXMLExporter::ExportTSStation(IPropertyObject* station, TExchangeXMLElement* parent,
                                                          const TEventsMask* mask) {
  auto element = StartElement(*this, kXmlTS, station, parent, mask);
  if (!element) return nullptr;
  TExchangeXMLElement* e = element.get();
  const bool change = mask != nullptr;
  if (!change) e->SetInt(kXaTSType, kTsTypeStation);
  if (HasEvent(mask, kPoint)) WriteReferenceId(*this, e, station, kPoint, kXaPoint, change);
  if (HasEvent(mask, kComment)) WriteTextOf(e, station, kComment, kXaComment, change);
  if (HasEvent(mask, kStationInstrument)) WriteTextOf(e, station, kStationInstrument, kXaInstrument, change);
  const ComPtr<IPropertyObject> unit = ReadObject(station, kUnit);
  if (HasEvent(mask, kStationHeight)) WriteMeasure(e, station, kStationHeight, kXaHeight, change, 10, unit.Get());
  return Finish(std::move(element), parent, mask);
}

TExchangeXMLElement* ExchangeXMLExporter::ExportTSObservation(IPropertyObject* observation,
                                                              TExchangeXMLElement* parent, const TEventsMask* mask) {
  auto element = StartElement(*this, kXmlTS, observation, parent, mask);
  if (!element) return nullptr;
  TExchangeXMLElement* e = element.get();
  const bool change = mask != nullptr;
  if (HasEvent(mask, kObservationType)) {
    if (const auto type = ReadUnsigned(observation, kObservationType))
      e->SetInt(kXaTSType, ObservationTypeFlags(static_cast<uint8_t>(*type)));
    else if (change)
      e->SetText(kXaTSType, "");
  }
  if (HasEvent(mask, kExclusionsEvent)) {
    int32_t exclude = 0;
    if (ReadUnsigned(observation, kExcludedHA).value_or(0) != 0) exclude |= 1;
    if (ReadUnsigned(observation, kExcludedZA).value_or(0) != 0) exclude |= 2;
    if (ReadUnsigned(observation, kExcludedSD).value_or(0) != 0) exclude |= 4;
    e->SetInt(kXaExclude, exclude);
  }
  if (HasEvent(mask, kRepetition)) {
    const uint8_t repetition = static_cast<uint8_t>(ReadUnsigned(observation, kRepetition).value_or(0));
    if (repetition & 0x04) e->SetInt(kXaSet, 1);
    if (repetition & 0x08) e->SetInt(kXaSetOfSets, 1);
    if (const auto repeat = RepeatOf(repetition)) e->SetInt(kXaRepeat, *repeat);
  }
  if (HasEvent(mask, kOwnerRef)) WriteReferenceId(*this, e, observation, kOwnerRef, kXaStation, change);
  if (HasEvent(mask, kPoint)) WriteReferenceId(*this, e, observation, kPoint, kXaPoint, change);
  if (HasEvent(mask, kComment)) WriteTextOf(e, observation, kComment, kXaComment, change);
  const ComPtr<IPropertyObject> unit = ReadObject(observation, kUnit);
  if (HasEvent(mask, kTargetHeight))
    WriteMeasure(e, observation, kTargetHeight, kXaHeight, change, 10, unit.Get());
  if (HasEvent(mask, kAzimuth)) WriteDegrees(e, observation, kAzimuth, kXaAzimuth, change, kAngleDecimals);
  if (HasEvent(mask, kHorizontalAngle))
    WriteDegrees(e, observation, kHorizontalAngle, kXaHA, change, kAngleDecimals);
  if (HasEvent(mask, kZenithAngle)) WriteDegrees(e, observation, kZenithAngle, kXaZA, change, kAngleDecimals);
  if (HasEvent(mask, kSlopeDistance))
    WriteMeasure(e, observation, kSlopeDistance, kXaSD, change, 10, unit.Get());
  if (HasEvent(mask, kOffsetAlong))
    WriteMeasure(e, observation, kOffsetAlong, kXaOffsetAlong, change, 10, unit.Get());
  if (HasEvent(mask, kOffsetAcross))
    WriteMeasure(e, observation, kOffsetAcross, kXaOffsetAcross, change, 10, unit.Get());
  if (HasEvent(mask, kOffsetHeight))
    WriteMeasure(e, observation, kOffsetHeight, kXaOffsetHt, change, 10, unit.Get());
  if (!change) {
    if (const ComPtr<IPropertyObject> record = ReadObject(observation, kTargetCoordinates)) {
      const GeoCoordPoint target(record.As<IGeoCoordPoint>().Get(), 0);
      if (target.IsGrid() && target.GetPresent()) {
        const int32_t ids[] = {kXaN, kXaE, kXaElev};
        for (int d = 0; d < 3; ++d)
          if (target.GetCoordPresent(d)) e->SetDouble(ids[d], target.GetCoord(d), 10);
      }
    }
  }
  if (HasEvent(mask, kTime)) WriteTimeOf(e, observation, kTime, kXaTime, change);
  return Finish(std::move(element), parent, mask, mask != nullptr && mask->IsEvent(kImagesEvent));
}

TExchangeXMLElement* ExchangeXMLExporter::ExportLevelRun(IPropertyObject* run, TExchangeXMLElement* parent,
                                                         const TEventsMask* mask) {
  auto element = StartElement(*this, kXmlDL, run, parent, mask);
  if (!element) return nullptr;
  TExchangeXMLElement* e = element.get();
  const bool change = mask != nullptr;
  if (!change) e->SetInt(kXaDLType, kDlTypeRun);
  if (HasEvent(mask, kRunName)) WriteTextOf(e, run, kRunName, kXaName, change);
  if (HasEvent(mask, kComment)) WriteTextOf(e, run, kComment, kXaComment, change);
  if (HasEvent(mask, kTime)) WriteTimeOf(e, run, kTime, kXaTime, change);
  return Finish(std::move(element), parent, mask);
}

TExchangeXMLElement* ExchangeXMLExporter::ExportLevelObservation(IPropertyObject* observation,
                                                                 TExchangeXMLElement* parent,
                                                                 const TEventsMask* mask) {
  auto element = StartElement(*this, kXmlDL, observation, parent, mask);
  if (!element) return nullptr;
  TExchangeXMLElement* e = element.get();
  const bool change = mask != nullptr;
  if (HasEvent(mask, kReadingKind))
    if (const auto type = ReadingKindFlags(ReadUnsigned(observation, kReadingKind).value_or(0xFF)))
      e->SetInt(kXaDLType, *type);
  if (HasEvent(mask, kOwnerRef)) WriteReferenceId(*this, e, observation, kOwnerRef, kXaRun, change);
  if (HasEvent(mask, kPoint)) WriteReferenceId(*this, e, observation, kPoint, kXaPoint, change);
  if (HasEvent(mask, kComment)) WriteTextOf(e, observation, kComment, kXaComment, change);
  const ComPtr<IPropertyObject> unit = ReadObject(observation, kUnit);
  const std::pair<int32_t, int32_t> lengths[] = {
      {kMidWire, kXaMidWire}, {kDistance, kXaDistance}, {kLevelOffsetHeight, kXaOffsetHt}, {kElevation, kXaElev}};
  for (const auto& [property, attribute] : lengths)
    if (HasEvent(mask, property)) WriteMeasure(e, observation, property, attribute, change, 10, unit.Get());
  if (HasEvent(mask, kStdDev)) WriteFloat(e, observation, kStdDev, kXaStdDev, change, 10);
  if (HasEvent(mask, kTime)) WriteTimeOf(e, observation, kTime, kXaTime, change);
  return Finish(std::move(element), parent, mask);
}
