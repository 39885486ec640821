// TS elements into total-station occupations and observations, with the
// pictures taken with an observation.
#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_element_rules.h"
#include "exchangexml/import/import_local_frame.h"
#include "exchangexml/import/import_survey_codes.h"
#include "exchangexml/import/import_values.h"
#include "exchangexml/import/import_writes.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

constexpr int32_t kNoValue = static_cast<int32_t>(kExchangeXMLNoId);
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropComment = 16;
constexpr int32_t kPropStation = 23;
constexpr int32_t kPropGridToGround = 30;
constexpr int32_t kPropRepetition = 65;
constexpr int32_t kPropExclusions = 66;
constexpr int32_t kPropKindCode = 73;
constexpr int32_t kPropCoordinates = 75;
// Pictures.
constexpr int32_t kPropPictureKind = 5;
constexpr int32_t kPropPictureFile = 15;
constexpr int32_t kPropPictureFormat = 30;
constexpr int32_t kPropPictureCamera = 79;
constexpr int32_t kPropPictureObservation = 80;

uint32_t FileIdOf(const TExchangeXMLElement& element) { return static_cast<uint32_t>(element.GetInt(kXaId, 0)); }

// Bits 0x04 ("Set" end) and 0x08 ("SetOfSets" end) and the repetition kind
// in 0x13; the other bits are the object's own.
uint8_t RepetitionBits(uint8_t held, const TExchangeXMLElement& element) {
  uint32_t bits = held;
  if (const std::optional<int32_t> repeat = IntAttribute(element, kXaRepeat))
    bits = (bits & 0xEC) | TSRepeatToObject(*repeat);
  if (const std::optional<int32_t> set = IntAttribute(element, kXaSet)) bits = (bits & 0xFB) | (*set == 1 ? 0x04 : 0);
  if (const std::optional<int32_t> sets = IntAttribute(element, kXaSetOfSets))
    bits = (bits & 0xF7) | (*sets == 1 ? 0x08 : 0);
  return static_cast<uint8_t>(bits);
}

void ImportTSCoordinates(TExchangeXMLImportState& state, IPropertyObject* container, IPropertyObject* observation,
                         const TExchangeXMLElement& element) {
  if (!element.HasAttribute(kXaN) && !element.HasAttribute(kXaE) && !element.HasAttribute(kXaElev)) return;
  const TComPropertyObject frame = ObjectAt(container, kPropGridToGround);
  IPropertyObject* const unit = state.Metres();
  TComPropertyObject holder = ObjectAt(observation, kPropCoordinates);
  if (!holder) {
    ComPtr<IPropertyObject> made = state.NewObject(CLSID_HostCoordRecord);
    if (!made) return;
    holder = made.Get();
    WriteObjectQuietly(observation, kPropCoordinates, holder.get());
    if (TComPropertyObject point = ObjectAt(observation, kPropPoint)) WriteObjectQuietly(holder.get(), 2, point.get());
  }
  GeoCoordPoint position = ReadHeldPosition(observation, frame.get(), unit, 1, holder.get());
  position.SetForm(geo::kFormGrid);
  const int32_t ids[] = {kXaN, kXaE, kXaElev};
  for (int direction = 0; direction < 3; ++direction) {
    if (!element.HasAttribute(ids[direction])) continue;
    if (IsEmptyAttribute(element, ids[direction])) {
      position.ClearCoord(direction);
    } else if (const std::optional<double> value = NumberAttribute(element, ids[direction])) {
      position.SetCoord(direction, *value);
    }
  }
  if (ComPtr<IGeoCoordPoint> target = TPropertyObjectInterface<IGeoCoordPoint>(holder.get())) position.Write(target.Get());
}

struct PictureContext {
  TExchangeXMLImportState& state;
  IPropertyObject* container;
  const std::map<YString, ComPtr<IPropertyObject>>& cameras;
  const YString& file_path;
};

void ImportTSImage(const PictureContext& where, IPropertyObject* observation, const TExchangeXMLElement& element,
                   int32_t observation_status) {
  TExchangeXMLImportState& state = where.state;
  const uint32_t id = static_cast<uint32_t>(element.GetInt(kXaId, 0));
  if (id == 0) return;
  IPropertyObject* picture = state.FindObject(id, &CLSID_HostImage);
  if (element.GetInt(kXaStatus, observation_status) == kXmlStatusDeleted) {
    if (picture != nullptr) state.DestroyImported(picture);
    return;
  }
  // A known picture is never updated.
  if (picture != nullptr) return;
  const YString& file_id = element.GetText(kXaFileId);
  if (file_id.empty()) return;
  const std::optional<YString> file_name = SafePictureFileName(file_id);
  if (!file_name) {
    LogExchangeXML("Exchange XML: the picture file \"" + file_id.substr(0, 80) +
                   "\" is not a plain file name beside the exchange file and is left out");
    return;
  }
  ComPtr<IPropertyObject> made = state.NewObject(CLSID_HostImage);
  if (!made) return;
  IPropertyObject* const image = made.Get();
  const uint8_t kind = IsTelephoto(element.GetInt(kXaImageType, kNoValue)) ? 1 : 0;
  const uint8_t format = IsBmpFormat(element.GetInt(kXaFormat, kNoValue)) ? 1 : 0;
  SetPropertyRaw(image, kPropPictureKind, &kind, true, 0, nullptr);
  SetPropertyRaw(image, kPropPictureFormat, &format, true, 0, nullptr);
  const YString path = GetDirectoryPart(where.file_path) + *file_name;
  SetPropertyRaw(image, kPropPictureFile, &path, true, 0, nullptr);
  WriteObject(image, kPropOwner, where.container);
  WriteObject(image, kPropPictureObservation, observation);
  if (TComPropertyObject point = ObjectAt(observation, kPropPoint)) WriteObject(image, kPropPoint, point.get());
  if (element.HasAttribute(kXaCamera)) {
    const YString& name = element.GetText(kXaCamera);
    if (name.empty()) {
      WriteObject(image, kPropPictureCamera, nullptr);
    } else if (const auto camera = where.cameras.find(name); camera != where.cameras.end()) {
      WriteObject(image, kPropPictureCamera, camera->second.Get());
    } else {
      WriteText(image, kPropPictureCamera, name);
    }
  }
  state.RegisterObject(image, id);
}

}  // namespace

bool TExchangeXMLImportState::ImportTSStation(IPropertyObject* station, const TExchangeXMLElement& element) {
  if (station == nullptr) return false;
  if (ElementStatus(element) == kXmlStatusDeleted) {
    DestroyImported(station);
    return true;
  }
  if (element.HasAttribute(kXaPoint))
    WriteObject(station, kPropPoint, FindObject(static_cast<uint32_t>(element.GetInt(kXaPoint, 0)), &CLSID_HostPoint));
  ImportText(station, element, kXaComment, kPropComment);
  ImportText(station, element, kXaInstrument, 10);
  ImportDouble(station, element, kXaHeight, 3);
  ImportOwnership(station, container_.Get(), source_file_record_.Get());
  RegisterObject(station, FileIdOf(element));
  return true;
}

bool TExchangeXMLImportState::ImportTSObservation(IPropertyObject* observation, const TExchangeXMLElement& element) {
  if (observation == nullptr) return false;
  const int32_t status = ElementStatus(element);
  if (status == kXmlStatusDeleted) {
    DestroyImported(observation);
    return true;
  }
  if (const std::optional<int32_t> type = IntAttribute(element, kXaTSType))
    WriteU8(observation, kPropKindCode, TSTypeToObject(static_cast<uint32_t>(*type)));
  if (const std::optional<int32_t> exclude = IntAttribute(element, kXaExclude))
    WriteU8(observation, kPropExclusions, TSExcludeToObject(static_cast<uint32_t>(*exclude)));
  WriteU8(observation, kPropRepetition, RepetitionBits(GetPropertyByte(observation, kPropRepetition), element));
  if (element.HasAttribute(kXaStation))
    WriteObject(observation, kPropStation,
                FindObject(static_cast<uint32_t>(element.GetInt(kXaStation, 0)), &CLSID_HostTsOccupation));
  ImportOwnership(observation, container_.Get(), source_file_record_.Get());
  ImportText(observation, element, kXaComment, kPropComment);
  if (element.HasAttribute(kXaPoint))
    WriteObject(observation, kPropPoint,
                FindObject(static_cast<uint32_t>(element.GetInt(kXaPoint, 0)), &CLSID_HostPoint));
  // Lengths as they stand (the observations carry the metre unit); angles
  // from degrees.
  ImportDouble(observation, element, kXaHeight, 5);
  ImportDouble(observation, element, kXaAzimuth, 6, kDegreesToRadians);
  ImportDouble(observation, element, kXaHA, 7, kDegreesToRadians);
  ImportDouble(observation, element, kXaZA, 10, kDegreesToRadians);
  ImportDouble(observation, element, kXaSD, 11);
  ImportDouble(observation, element, kXaOffsetAlong, 40);
  ImportDouble(observation, element, kXaOffsetAcross, 41);
  ImportDouble(observation, element, kXaOffsetHt, 42);
  ImportTime(observation, element, kXaTime, 13);
  ImportTSCoordinates(*this, container_.Get(), observation, element);
  RegisterObject(observation, FileIdOf(element));

  const PictureContext pictures{*this, container_.Get(), camera_map_, file_path_};
  for (const auto& child : element.Children())
    if (child->Kind() == kXmlTSImage) ImportTSImage(pictures, observation, *child, status);
  return true;
}

