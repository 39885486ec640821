// GPS elements into GPS occupations: on their own (base and standalone
// occupations) and as the occupation at the end that an observation
// element carries.
#include <cmath>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_element_rules.h"
#include "exchangexml/import/import_local_frame.h"
#include "exchangexml/import/import_survey_codes.h"
#include "exchangexml/import/import_writes.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropStart = 6;
constexpr int32_t kPropEnd = 7;
constexpr int32_t kPropKind = 15;
constexpr int32_t kPropPosition = 54;
constexpr uint8_t kKindAutoTopo = 2;
constexpr uint8_t kKindStandalone = 7;
constexpr uint8_t kKindCode = 8;
constexpr int32_t kSolutionStandalone = 128;
constexpr int32_t kSolutionCode = 8;
// Point properties: its precision, and the type bit that keeps it.
constexpr int32_t kPointTypeFlags = 14;
constexpr uint32_t kPointKeepsPrecision = 0x8000;
constexpr int32_t kPointSigmaNorth = 53;

float SigmaOf(double variance) { return variance > 0 ? static_cast<float>(std::sqrt(variance)) : 0.0f; }

// The earth-centred position the element gives, into the occupation's
// coordinate record (made on first use); coordinates the element leaves
// out keep their values.
void ImportPosition(TExchangeXMLImportState& state, IPropertyObject* occupation, const TExchangeXMLElement& element) {
  if (!element.HasAttribute(kXaX) && !element.HasAttribute(kXaY) && !element.HasAttribute(kXaZ)) return;
  IPropertyObject* const datum = state.DatumSystemNamed("WGS84");
  IPropertyObject* const unit = state.Metres();
  TComPropertyObject holder = ObjectAt(occupation, kPropPosition);
  if (!holder) {
    ComPtr<IPropertyObject> made = state.NewObject(CLSID_HostCoordRecord);
    if (!made) return;
    holder = made.Get();
    WriteObjectQuietly(occupation, kPropPosition, holder.get());
    if (TComPropertyObject point = ObjectAt(occupation, kPropPoint)) WriteObjectQuietly(holder.get(), 2, point.get());
  }
  GeoCoordPoint position = ReadHeldPosition(occupation, datum, unit, 4, holder.get());
  GeoCoordPoint xyz;
  if (position.GetPresent() != 0 &&
      position.Convert(xyz, position.GetSystem(), geo::kFormCartesian, nullptr, nullptr, geo::kAllComponents))
    position = xyz;
  // A record without a position yet: an empty point of the datum.
  position.SetFlags(position.GetFlags() & ~geo::kOrthometricHeight);
  position.SetForm(geo::kFormCartesian);
  const int32_t ids[] = {kXaX, kXaY, kXaZ};
  for (int direction = 0; direction < 3; ++direction) {
    if (!element.HasAttribute(ids[direction])) continue;
    if (IsEmptyAttribute(element, ids[direction]))
      position.ClearCoord(direction);
    else if (const std::optional<double> value = NumberAttribute(element, ids[direction]))
      position.SetCoord(direction, *value);
  }
  if (ComPtr<IGeoCoordPoint> target = TPropertyObjectInterface<IGeoCoordPoint>(holder.get())) position.Write(target.Get());
}

// The occupation's precision, in north, east and up, becomes its point's
// unless the point keeps its own.
void GivePointPrecision(TExchangeXMLImportState& state, IPropertyObject* occupation) {
  TComPropertyObject point = ObjectAt(occupation, kPropPoint);
  if (!point || (GetPropertyULong(point.get(), kPointTypeFlags) & kPointKeepsPrecision)) return;
  covar local;
  if (!TransformCovarianceToLocal(occupation, local, 0, {state.DatumSystemNamed("WGS84"), state.Metres()})) return;
  WritePointPrecision(point.get(), local);
}

}  // namespace

void WritePointPrecision(IPropertyObject* point, const covar& local) {
  const float north = SigmaOf(local(0, 0));
  const float east = SigmaOf(local(1, 1));
  const float up = SigmaOf(local(2, 2));
  WriteFloat(point, kPointSigmaNorth, north);
  WriteFloat(point, kPointSigmaNorth + 1, east);
  WriteFloat(point, kPointSigmaNorth + 2, up);
  if (north > 0 && east > 0)
    WriteFloat(point, kPointSigmaNorth + 3, static_cast<float>(local(0, 1) / (static_cast<double>(north) * east)));
}

bool TExchangeXMLImportState::ImportGPSOccupation(IPropertyObject* occupation, const TExchangeXMLElement& element) {
  if (occupation == nullptr) return false;
  if (ElementStatus(element) == kXmlStatusDeleted) {
    DestroyImported(occupation);
    return true;
  }
  if (const std::optional<int32_t> type = IntAttribute(element, kXaGPSType)) {
    uint8_t kind = GPSTypeToOccupationKind(static_cast<uint32_t>(*type));
    const int32_t solution = element.GetInt(kXaSolutionType, 0);
    if (solution & kSolutionStandalone)
      kind = kKindStandalone;
    else if (solution & kSolutionCode)
      kind = kKindCode;
    WriteU8(occupation, kPropKind, kind);
  }
  if (const uint32_t point_id = static_cast<uint32_t>(element.GetInt(kXaPoint, 0)); point_id != 0) {
    IPropertyObject* const point = FindObject(point_id, &CLSID_HostPoint);
    // An auto-topo occupation is named after its point but not linked to it.
    if (GetPropertyByte(occupation, kPropKind) != kKindAutoTopo) {
      WriteObjectQuietly(occupation, kPropPoint, point);
      occupation->SendEvent(kPropPoint, 1, 0, nullptr, 0);
    }
    if (point != nullptr) WriteText(occupation, kPropKey, GetPropertyString(point, kPropKey));
  }
  ImportText(occupation, element, kXaComment, 16);
  ImportText(occupation, element, kXaAntenna, 3);
  if (element.HasAttribute(kXaAntHtType))
    WriteU8(occupation, 5, element.GetInt(kXaAntHtType, static_cast<int32_t>(kExchangeXMLNoId)) == 1 ? 1 : 0);
  ImportDouble(occupation, element, kXaAntHt, 4);
  ImportText(occupation, element, kXaRcvId, 53);
  ImportDouble(occupation, element, kXaOffsetAlong, 82);
  ImportDouble(occupation, element, kXaOffsetAcross, 84);
  ImportDouble(occupation, element, kXaOffsetHt, 83);
  ImportDouble(occupation, element, kXaOffsetAz, 81, kDegreesToRadians);
  ImportTimeNS(occupation, element, kXaTime, kPropStart);
  if (element.HasAttribute(kXaDuration)) {
    const double seconds = element.GetDouble(kXaDuration, 0);
    if (const std::optional<TGPSTimeNS> start = ReadTimeNS(occupation, kPropStart))
      WriteTimeNS(occupation, kPropEnd, AddSeconds(*start, seconds));
    else
      WriteEmpty(occupation, kPropEnd);
  }
  const int32_t precision_ids[] = {kXaSX, kXaSY, kXaSZ, kXaCorrXY, kXaCorrXZ, kXaCorrYZ};
  for (int i = 0; i < 6; ++i) ImportFloat(occupation, element, precision_ids[i], 90 + i);
  ImportPosition(*this, occupation, element);
  ImportOwnership(occupation, container_.Get(), source_file_record_.Get());
  GivePointPrecision(*this, occupation);
  // The element of an observation names the observation by its id: the
  // occupation that came with it takes neither the binding nor the id as
  // its handle, which would give two objects of one file the same id.
  const auto id = static_cast<uint32_t>(element.GetInt(kXaId, 0));
  if (IPropertyObject* bound = id != 0 ? FindObject(id, nullptr) : nullptr; bound != nullptr && bound != occupation)
    NoteImported(occupation);
  else
    RegisterObject(occupation, id);
  return true;
}
