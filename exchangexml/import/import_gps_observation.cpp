// GPS elements into GPS observations: the occupations at both ends, the
// kinematic observation that gathers auto-topo points measured in one run,
// and the observation's own values.
#include <cfloat>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_element_rules.h"
#include "exchangexml/import/import_local_frame.h"
#include "exchangexml/import/import_survey_codes.h"
#include "exchangexml/import/import_writes.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "platform/framework/object_sets.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

// Observation properties.
constexpr int32_t kPropStartPoint = 3;
constexpr int32_t kPropEndPoint = 4;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropDuration = 8;
constexpr int32_t kPropKindFlags = 46;
constexpr int32_t kPropBaseEnd = 55;
constexpr int32_t kPropRoverEnd = 56;
constexpr int32_t kPropKinematic = 57;
constexpr int32_t kPropIndex = 58;
constexpr int32_t kPropVectorX = 19;
constexpr int32_t kPropSigmaX = 90;
constexpr int32_t kPropAdjustment = 100;
constexpr uint8_t kStaticFlags = 2;
constexpr uint8_t kAutoTopoFlags = 6;
constexpr uint8_t kUseInAdjustment = 0x40;
// Occupation properties.
constexpr int32_t kOccAntenna = 3;
constexpr int32_t kOccAntennaHeight = 4;
constexpr int32_t kOccSlant = 5;
constexpr int32_t kOccStart = 6;
constexpr int32_t kOccEnd = 7;
constexpr int32_t kOccKind = 15;
constexpr uint8_t kKindBase = 0;
constexpr uint8_t kKindAutoTopo = 2;
// A running auto-topo set-up continues when the next point comes this soon
// after the end of the last.
constexpr double kLongestGapSeconds = 60;

// Which end the element's own occupation data belong to: the rover end,
// unless "CorrectBase" says the base end or, without it, a base occupation
// already stands at the rover end.
bool EndsSwapped(IPropertyObject* observation, const TExchangeXMLElement& element) {
  if (element.HasAttribute(kXaCorrectBase)) return element.GetBool(kXaCorrectBase);
  TComPropertyObject rover = GetObjectFromSet(observation, false);
  return rover && GetPropertyByte(rover.get(), kOccKind) == kKindBase;
}

int32_t ElementEndSet(bool swapped) { return swapped ? kPropBaseEnd : kPropRoverEnd; }
int32_t OtherEndSet(bool swapped) { return swapped ? kPropRoverEnd : kPropBaseEnd; }

void InsertInto(IPropertyObject* object, int32_t set_id, IPropertyObject* member) {
  TComPropertyObjectSet(object, set_id, nullptr).insert_ex(member, true, CurrentContext(), -1);
}

bool SetIsEmpty(IPropertyObject* object, int32_t set_id) {
  return TComPropertyObjectSet(object, set_id, nullptr).count() == 0;
}

// The antenna set-up and time of an auto-topo element.
struct AutoTopoSetup {
  YString antenna;
  uint8_t slant = 0;
  double height = DBL_MAX;  // none
  TGPSTimeNS time;
};

AutoTopoSetup SetupOf(const TExchangeXMLElement& element) {
  AutoTopoSetup setup;
  setup.antenna = element.GetText(kXaAntenna);
  setup.slant = element.GetInt(kXaAntHtType, 0) == 1 ? 1 : 0;
  setup.height = element.GetDouble(kXaAntHt, DBL_MAX);
  setup.time = TGPSTimeNS(element.GetTime(kXaTime));
  return setup;
}

// The rover occupation of a kinematic run continues with this set-up: the
// same antenna, height and slant, and no more than a minute since its end.
bool Continues(IPropertyObject* rover, const AutoTopoSetup& setup) {
  if (rover == nullptr) return false;
  if (GetPropertyString(rover, kOccAntenna) != setup.antenna) return false;
  if (GetPropertyByte(rover, kOccSlant) != setup.slant) return false;
  const bool has_height = HasValue(rover, kOccAntennaHeight);
  if (has_height != (setup.height != DBL_MAX)) return false;
  if (has_height && GetPropertyDouble(rover, kOccAntennaHeight) != setup.height) return false;
  const std::optional<TGPSTimeNS> end = ReadTimeNS(rover, kOccEnd);
  if (end && setup.time < *end) return false;
  return SecondsOf(setup.time) - SecondsOf(end.value_or(TGPSTimeNS())) <= kLongestGapSeconds;
}

// Widens an occupation's span so that it covers [start, end].
void Cover(IPropertyObject* occupation, const TGPSTimeNS& start, const TGPSTimeNS& end) {
  if (occupation == nullptr) return;
  const std::optional<TGPSTimeNS> held_start = ReadTimeNS(occupation, kOccStart);
  WriteTimeNS(occupation, kOccStart, held_start && *held_start < start ? *held_start : start);
  const std::optional<TGPSTimeNS> held_end = ReadTimeNS(occupation, kOccEnd);
  WriteTimeNS(occupation, kOccEnd, held_end && end < *held_end ? *held_end : end);
}

// An empty text empties the property; otherwise the low bits of the value.
void ImportCount(IPropertyObject* observation, const TExchangeXMLElement& element, int32_t attribute,
                 int32_t property, bool one_byte) {
  if (!element.HasAttribute(attribute)) return;
  if (IsEmptyAttribute(element, attribute)) {
    WriteEmpty(observation, property);
    return;
  }
  const std::optional<int32_t> value = IntAttribute(element, attribute);
  if (!value) return;
  if (one_byte)
    WriteU8(observation, property, static_cast<uint8_t>(*value & 0xFF));
  else
    WriteU32(observation, property, static_cast<uint32_t>(*value));
}

// The rover occupation's name follows its point: "A-P1" becomes "A-P2".
void RenameRover(IPropertyObject* rover, IPropertyObject* point) {
  const YString point_name = GetPropertyString(point, kPropKey);
  YString name = GetPropertyString(rover, kPropKey);
  if (name == point_name) return;
  if (name.empty()) {
    name = point_name;
  } else {
    if (const size_t dash = name.find('-'); dash != YString::npos) name.resize(dash);
    name += "-" + point_name;
  }
  WriteText(rover, kPropKey, name);
}

}  // namespace

bool TExchangeXMLImportState::ImportGPSObservation(IPropertyObject* observation, const TExchangeXMLElement& element) {
  if (observation == nullptr) return false;
  const int32_t status = ElementStatus(element);
  const bool swapped = EndsSwapped(observation, element);

  if (status == kXmlStatusDeleted) {
    TComPropertyObject occupation = GetObjectFromSet(observation, swapped);
    DestroyImported(observation);
    // The occupation goes with its last observation in that role.
    if (occupation && SetIsEmpty(occupation.get(), ElementEndSet(swapped))) DestroyImported(occupation.get());
    return true;
  }

  if (const std::optional<int32_t> type = IntAttribute(element, kXaGPSType))
    WriteU8(observation, kPropKindFlags,
            GPSTypeToOccupationKind(static_cast<uint32_t>(*type)) == kKindAutoTopo ? kAutoTopoFlags : kStaticFlags);

  const bool auto_topo = observation->is_GUID(CLSID_HostAutoTopoObservation) == S_OK;
  TComPropertyObject rover;
  if (auto_topo) {
    TComPropertyObject kinematic = ObjectAt(observation, kPropKinematic);
    if (kinematic) {
      rover = GetObjectFromSet(kinematic.get(), swapped);
    } else {
      const uint32_t base_id = static_cast<uint32_t>(element.GetInt(kXaBase, 0));
      IPropertyObject* const base = base_id != 0 ? FindObject(base_id, &CLSID_HostGpsOccupation) : nullptr;
      if (base == nullptr) return false;
      const AutoTopoSetup setup = SetupOf(element);
      // The last kinematic run from this base that the point continues.
      TComPropertyObjectSet runs(base, OtherEndSet(swapped), &CLSID_HostKinematicObservation);
      for (uint32_t i = 0; i < runs.count(); ++i) {
        TComPropertyObject run = runs.get_at(i);
        TComPropertyObject candidate = GetObjectFromSet(run.get(), swapped);
        if (Continues(candidate.get(), setup)) {
          kinematic = run;
          rover = candidate;
        }
      }
      if (!kinematic) {
        ComPtr<IPropertyObject> made = NewObject(CLSID_HostKinematicObservation);
        ComPtr<IPropertyObject> made_rover = NewObject(CLSID_HostGpsOccupation);
        if (!made || !made_rover) return false;
        kinematic = made.Get();
        SetPropertyRaw(made.Get(), kPropKindFlags, &kAutoTopoFlags, true, 0, nullptr);
        InsertInto(made.Get(), OtherEndSet(swapped), base);
        rover = made_rover.Get();
        ImportGPSOccupation(made_rover.Get(), element);
        InsertInto(made.Get(), ElementEndSet(swapped), made_rover.Get());
        WriteObject(made.Get(), kPropOwner, container_.Get());
      }
      const uint32_t count = TComPropertyObjectSet(kinematic.get(), kPropKinematic, nullptr).count();
      SetItemCount(kinematic.get(), kPropVectorX, count + 1, false);
      SetItemCount(kinematic.get(), kPropSigmaX, count + 1, true);
      WriteU32(observation, kPropIndex, count);
      WriteObject(observation, kPropKinematic, kinematic.get());
      if (element.HasAttribute(kXaTime)) {
        const TGPSTimeNS start(element.GetTime(kXaTime));
        TGPSTimeNS end = start;
        if (element.HasAttribute(kXaDuration)) end = AddSeconds(start, element.GetDouble(kXaDuration, 1));
        Cover(GetObjectFromSet(kinematic.get(), !swapped).get(), start, end);
        Cover(rover.get(), start, end);
      }
    }
  } else {
    if (!GetObjectFromSet(observation, !swapped)) {
      const uint32_t base_id = static_cast<uint32_t>(element.GetInt(kXaBase, 0));
      IPropertyObject* const base = base_id != 0 ? FindObject(base_id, &CLSID_HostGpsOccupation) : nullptr;
      if (base == nullptr) return false;
      InsertInto(observation, OtherEndSet(swapped), base);
    }
    rover = GetObjectFromSet(observation, swapped);
    if (!rover) {
      ComPtr<IPropertyObject> made = NewObject(CLSID_HostGpsOccupation);
      if (!made) return false;
      rover = made.Get();
      ImportGPSOccupation(made.Get(), element);
      InsertInto(observation, ElementEndSet(swapped), made.Get());
    } else {
      ImportGPSOccupation(rover.get(), element);
    }
  }

  // The point at the element's end.
  const int32_t point_property = swapped ? kPropStartPoint : kPropEndPoint;
  if (element.HasAttribute(kXaPoint)) {
    IPropertyObject* const point = FindObject(static_cast<uint32_t>(element.GetInt(kXaPoint, 0)), &CLSID_HostPoint);
    TComPropertyObject previous = ObjectAt(observation, point_property);
    WriteObjectQuietly(observation, point_property, point);
    observation->SendEvent(point_property, 1, 0, previous.get(), 0);
    if (rover && point != nullptr) RenameRover(rover.get(), point);
  }

  ImportTimeNS(observation, element, kXaTime, kPropTime);
  if (element.HasAttribute(kXaDuration)) {
    const double seconds = element.GetDouble(kXaDuration, -1);
    if (seconds >= 0)
      WriteTimeNS(observation, kPropDuration, TimeOfSeconds(seconds));
    else
      WriteEmpty(observation, kPropDuration);
  }
  const int32_t vector_ids[] = {kXaDX, kXaDY, kXaDZ};
  for (int i = 0; i < 3; ++i) ImportDouble(observation, element, vector_ids[i], kPropVectorX + i);
  const int32_t precision_ids[] = {kXaSX, kXaSY, kXaSZ, kXaCorrXY, kXaCorrXZ, kXaCorrYZ};
  for (int i = 0; i < 6; ++i) ImportFloat(observation, element, precision_ids[i], kPropSigmaX + i);
  ImportFloat(observation, element, kXaHDOP, 68);
  ImportFloat(observation, element, kXaVDOP, 69);
  if (element.HasAttribute(kXaUseInWA)) {
    uint8_t bits = GetPropertyByte(observation, kPropAdjustment) & ~kUseInAdjustment;
    if (element.GetBool(kXaUseInWA)) bits |= kUseInAdjustment;
    WriteU8(observation, kPropAdjustment, bits);
  }
  ImportCount(observation, element, kXaEpochs, 62, false);
  ImportCount(observation, element, kXaGPSCount, 63, true);
  ImportCount(observation, element, kXaGLNCount, 64, true);
  if (element.HasAttribute(kXaSolutionType)) {
    // An empty text is a solution the source no longer has.
    if (IsEmptyAttribute(element, kXaSolutionType))
      WriteEmpty(observation, 60);
    else if (const std::optional<int32_t> solution = IntAttribute(element, kXaSolutionType))
      WriteU16(observation, 60, SolutionTypeToObject(static_cast<uint32_t>(*solution)));
  }

  // An auto-topo point takes the precision of its observation, carried into
  // north, east and up at the point the element measured.
  if (auto_topo && HasValue(observation, kPropSigmaX)) {
    if (TComPropertyObject point = ObjectAt(observation, point_property)) {
      matr3_3 rotation;
      if (LocalFrameRotation(observation, rotation, point.get(), {DatumSystemNamed("WGS84"), Metres()}))
        WritePointPrecision(point.get(), rotation && ReadCovarianceFromProperties(observation, 0));
    }
  }

  ImportOwnership(observation, container_.Get(), source_file_record_.Get());
  RegisterObject(observation, static_cast<uint32_t>(element.GetInt(kXaId, 0)));
  return true;
}
