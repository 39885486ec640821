// DL elements into level runs and level readings.
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_element_rules.h"
#include "exchangexml/import/import_writes.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

constexpr int32_t kPropComment = 16;
constexpr int32_t kPropTime = 13;
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropRun = 23;
constexpr int32_t kPropReadingKind = 63;

// The reading of a single "SS", "BS" or "FS" flag; a combination is no
// reading the objects know.
std::optional<uint8_t> ReadingKindOf(int32_t flags) {
  switch (flags) {
    case 2: return uint8_t{0};
    case 4: return uint8_t{1};
    case 8: return uint8_t{2};
    default: return std::nullopt;
  }
}

uint32_t FileIdOf(const TExchangeXMLElement& element) { return static_cast<uint32_t>(element.GetInt(kXaId, 0)); }

}  // namespace

bool TExchangeXMLImportState::ImportLevelRun(IPropertyObject* run, const TExchangeXMLElement& element) {
  if (run == nullptr) return false;
  if (ElementStatus(element) == kXmlStatusDeleted) {
    DestroyImported(run);
    return true;
  }
  ImportText(run, element, kXaName, kPropKey);
  ImportText(run, element, kXaComment, kPropComment);
  ImportOwnership(run, container_.Get(), source_file_record_.Get());
  ImportTime(run, element, kXaTime, kPropTime);
  RegisterObject(run, FileIdOf(element));
  return true;
}

bool TExchangeXMLImportState::ImportLevelObservation(IPropertyObject* observation,
                                                     const TExchangeXMLElement& element) {
  if (observation == nullptr) return false;
  if (ElementStatus(element) == kXmlStatusDeleted) {
    DestroyImported(observation);
    return true;
  }
  if (const std::optional<int32_t> type = IntAttribute(element, kXaDLType))
    if (const std::optional<uint8_t> kind = ReadingKindOf(*type)) WriteU8(observation, kPropReadingKind, *kind);
  if (element.HasAttribute(kXaRun))
    WriteObject(observation, kPropRun,
                FindObject(static_cast<uint32_t>(element.GetInt(kXaRun, 0)), &CLSID_HostLevelRun));
  ImportOwnership(observation, container_.Get(), source_file_record_.Get());
  ImportText(observation, element, kXaComment, kPropComment);
  if (element.HasAttribute(kXaPoint))
    WriteObject(observation, kPropPoint,
                FindObject(static_cast<uint32_t>(element.GetInt(kXaPoint, 0)), &CLSID_HostPoint));
  // Lengths as they stand: the readings carry the metre unit.
  ImportDouble(observation, element, kXaMidWire, 10);
  ImportDouble(observation, element, kXaDistance, 11);
  ImportDouble(observation, element, kXaOffsetHt, 12);
  ImportDouble(observation, element, kXaElev, 102);
  ImportFloat(observation, element, kXaStdDev, 35);
  ImportTime(observation, element, kXaTime, kPropTime);
  RegisterObject(observation, FileIdOf(element));
  return true;
}
