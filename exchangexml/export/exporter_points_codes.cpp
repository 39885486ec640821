// The element exporters of points, the codes and attribute values on them,
// layers, and the code list with its attribute definitions.
#include <string>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/export/exchange_xml_exporter.h"
#include "exchangexml/export/exporter_values.h"
#include "framework/numbers/number_text.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/objects/host_classes.h"

using exchange_xml::PropertyText;
using exchange_xml::ReadCount;
using exchange_xml::ReadNumber;
using exchange_xml::ReadObject;
using exchange_xml::ReadText;
using exchange_xml::ReadTime;
using exchange_xml::ReadUnsigned;

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropComment = 16;
constexpr int32_t kPropLayer = 64;
constexpr int32_t kPropNotExported = 114;
constexpr int32_t kAttributeValue = 3;
constexpr int32_t kAttributeType = 4;
constexpr int32_t kAttributeMenu = 6;

using Element = std::unique_ptr<TExchangeXMLElement>;

// Host colours and styles carry "by code" and "by layer" as flag bits; the
// file names them -2 and -1.
int32_t ColorByFlags(uint32_t value) {
  if (static_cast<int32_t>(value) < 0) return -1;
  if (value & 0x40000000u) return -2;
  return static_cast<int32_t>(value);
}

int32_t StyleByFlags(uint8_t value) {
  if (value & 0x80) return -1;
  if (value & 0x40) return -2;
  return value;
}

int32_t PointTypeFlags(uint32_t host) {
  struct Group {
    uint32_t host_bits;
    int32_t file_flag;
  };
  static constexpr Group kGroups[] = {
      {0x20, 1},        {0x20000, 2},  {0x10000, 4}, {0x10, 8},      {0x4005C0C, 16}, {0x4000, 256}, {0x1000, 512},
      {0x800, 1024},    {0x380, 32},   {0x880000, 64}, {0x40000, 128}, {0x100000, 2048}, {0x40, 4096},
  };
  int32_t flags = 0;
  for (const Group& group : kGroups)
    if (host & group.host_bits) flags |= group.file_flag;
  return flags;
}

YString IdText(uint32_t id) { return std::to_string(id); }

// The insert and delete rules: an inserted object is written in full as
// "New"; a deleted one carries its identification and "Deleted" only.
// False when the element is complete (deleted).
bool ApplyStatus(TExchangeXMLElement& element, const TEventsMask*& mask, bool name_forces_full = false) {
  if (IsDeleteEvent(mask)) {
    element.SetInt(kXaStatus, kXmlStatusDeleted);
    return false;
  }
  if (IsInsertEvent(mask) || (name_forces_full && HasEvent(mask, kPropName))) {
    element.SetInt(kXaStatus, kXmlStatusNew);
    mask = nullptr;
  }
  return true;
}

// With a mask, an element that holds no more than `identification`
// attributes says nothing and is dropped, unless one of the child-set
// events keeps it.
TExchangeXMLElement* Finish(TExchangeXMLElement* parent, Element element, const TEventsMask* mask,
                            size_t identification, std::initializer_list<int32_t> keeping_events = {}) {
  if (mask != nullptr && element->GetAttributeCount() <= identification) {
    bool kept = false;
    for (const int32_t event : keeping_events) kept = kept || mask->IsEvent(event);
    if (!kept) return nullptr;
  }
  return parent->AddChild(std::move(element));
}

void WriteText(TExchangeXMLElement& element, IPropertyObject* object, int32_t property, int32_t attribute,
               const TEventsMask* mask) {
  if (!HasEvent(mask, property)) return;
  if (const PropertyText text(object, property); text)
    element.SetText(attribute, text.View());
  else if (mask != nullptr)
    element.SetText(attribute, "");
}

template <class Convert>
void WriteInt(TExchangeXMLElement& element, IPropertyObject* object, int32_t property, int32_t attribute,
              const TEventsMask* mask, Convert convert) {
  if (!HasEvent(mask, property)) return;
  if (const auto value = ReadUnsigned(object, property))
    element.SetInt(attribute, convert(*value));
  else if (mask != nullptr)
    element.SetText(attribute, "");
}

const auto kAsIs = [](uint32_t value) { return static_cast<int32_t>(value); };
const auto kColor = [](uint32_t value) { return ColorByFlags(value); };
const auto kStyle = [](uint32_t value) { return StyleByFlags(static_cast<uint8_t>(value)); };
const auto kByte = [](uint32_t value) { return static_cast<int32_t>(value & 0xFF); };

// The host's attribute type: its property when the class has one, else
// the kind of attribute class.
std::optional<uint32_t> AttributeHostType(IPropertyObject* attribute) {
  if (const auto type = ReadUnsigned(attribute, kAttributeType)) return *type;
  if (attribute->is_GUID(CLSID_HostNumberAttr) == S_OK) return 1;
  if (attribute->is_GUID(CLSID_HostMenuAttr) == S_OK) return 2;
  if (attribute->is_GUID(CLSID_HostDateAttr) == S_OK) return 3;
  if (attribute->is_GUID(CLSID_HostTextAttr) == S_OK) return 0;
  return std::nullopt;
}

std::optional<double> AttributeNumber(IPropertyObject* attribute) {
  if (const auto number = ReadNumber(attribute, kAttributeValue)) return number;
  // A number kept as text (an attribute of the plain class).
  if (const auto text = ReadText(attribute, kAttributeValue); text && IsRealNumberText(*text, true))
    return ParseDouble(*text);
  return std::nullopt;
}

// "Type" and the value (as "Value" or "Default") by the host type.
void WriteAttributeValue(TExchangeXMLElement& element, IPropertyObject* attribute, int32_t value_attribute,
                         const TEventsMask* mask) {
  const std::optional<uint32_t> type = AttributeHostType(attribute);
  if (!type || *type > 4) return;
  static constexpr int32_t kFileTypes[] = {0, 2, 1, 3, 4};
  if (HasEvent(mask, kAttributeType)) element.SetInt(kXaAttributeType, kFileTypes[*type]);
  if (!HasEvent(mask, kAttributeValue)) return;
  switch (*type) {
    case 1:
    case 4:
      if (const auto number = AttributeNumber(attribute))
        element.SetDouble(value_attribute, *number, 10);
      else if (mask != nullptr)
        element.SetText(value_attribute, "");
      break;
    case 3:
      if (const auto time = ReadTime(attribute, kAttributeValue))
        element.SetTime(value_attribute, *time);
      else if (mask != nullptr)
        element.SetText(value_attribute, "");
      break;
    default: WriteText(element, attribute, kAttributeValue, value_attribute, mask);
  }
}

bool IsCoordSystemObject(IGeoCoordSystem* system, const CLSID& clsid) {
  ComPtr<IPropertyObject> object;
  if (system == nullptr || FAILED(system->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut())) || !object)
    return false;
  return object->is_GUID(clsid) == S_OK;
}

YString SystemName(IGeoCoordSystem* system) {
  ComPtr<IPropertyObject> object;
  if (system != nullptr) system->QueryInterface(IID_OF(IPropertyObject), object.AsVoidOut());
  return ReadText(object.Get(), kPropName).value_or("");
}

}  // namespace

const ExchangeXMLExporter::SystemWriting& ExchangeXMLExporter::SystemOf(IGeoCoordSystem* system) {
  auto [found, made] = systems_.try_emplace(system);
  SystemWriting& writing = found->second;
  if (!made) return writing;
  writing.system = system;
  writing.ground = !IsCoordSystemObject(system, CLSID_HostCoordSystem);
  if (writing.ground)
    writing.text = "ground";
  else if (IsCoordSystemObject(system, CLSID_HostGridSystem))
    writing.text = "grid " + SystemName(system);
  else
    writing.text = SystemName(system);
  return writing;
}

void ExchangeXMLExporter::WriteCoordinates(TExchangeXMLElement& element, IPropertyObject* point,
                                           const TEventsMask* mask) {
  constexpr int32_t kCoordinatesEvent = 76;
  if (!HasEvent(mask, kCoordinatesEvent)) return;
  GeoCoordPoint position;
  ComPtr<IGeoCoordPoint> holder;
  point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  if (!holder || FAILED(holder->ReadCoordPoint(0, &position))) position = GeoCoordPoint();
  if (position.GetPresent() == 0 && mask == nullptr) return;

  const SystemWriting& system = SystemOf(position.GetSystem());
  const bool ground = system.ground;
  element.SetText(kXaSystem, system.text);

  position.ConvertToUnit(nullptr);
  const bool orthometric = (position.GetFlags() & geo::kOrthometricHeight) != 0;
  int32_t names[3];
  int decimals[3] = {10, 10, 10};
  if (position.IsCartesian()) {
    names[0] = kXaX, names[1] = kXaY, names[2] = kXaZ;
  } else if (position.IsEllipsoidal()) {
    position.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
    names[0] = kXaLat, names[1] = kXaLon, names[2] = orthometric ? kXaElev : kXaEllHt;
    decimals[0] = decimals[1] = 12;
  } else {
    names[0] = kXaN, names[1] = kXaE, names[2] = ground || orthometric ? kXaElev : kXaEllHt;
  }
  for (int direction = 0; direction < 3; ++direction) {
    if (position.GetCoordPresent(direction))
      element.SetDouble(names[direction], position.GetCoord(direction), decimals[direction]);
    else if (mask != nullptr)
      element.SetText(names[direction], "");
  }
}

TExchangeXMLElement* ExchangeXMLExporter::ExportPoint(IPropertyObject* point, TExchangeXMLElement* parent,
                                                      const TEventsMask* mask) {
  auto element = std::make_unique<TExchangeXMLElement>(kXmlPoint);
  element->SetText(kXaId, IdText(GetObjectId(point)));
  if (!ApplyStatus(*element, mask)) return parent->AddChild(std::move(element));

  WriteText(*element, point, kPropName, kXaName, mask);
  WriteText(*element, point, kPropLayer, kXaLayer, mask);
  WriteText(*element, point, kPropComment, kXaComment, mask);
  WriteInt(*element, point, 21, kXaPtStyle, mask, kColor);
  WriteInt(*element, point, 22, kXaColor, mask, kColor);
  WriteInt(*element, point, 14, kXaPointType, mask, [](uint32_t value) { return PointTypeFlags(value); });
  if (HasEvent(mask, 71)) {
    const ComPtr<IPropertyObject> link = ReadObject(point, 71);
    const ComPtr<IPropertyObject> design = ReadObject(link.Get(), 3);
    if (design)
      element->SetText(kXaDesignPtId, IdText(GetObjectId(design.Get())));
    else if (mask != nullptr)
      element->SetText(kXaDesignPtId, "");
  }
  WriteCoordinates(*element, point, mask);
  return Finish(parent, std::move(element), mask, 1, {49, 88, 121});
}

TExchangeXMLElement* ExchangeXMLExporter::ExportPointCode(IPropertyObject* code, TExchangeXMLElement* parent,
                                                          const TEventsMask* mask) {
  auto element = std::make_unique<TExchangeXMLElement>(kXmlPointCode);
  element->SetText(kXaCode, PropertyText(code, kPropName).View());
  element->SetText(kXaString, PropertyText(code, 46).View());
  if (!ApplyStatus(*element, mask)) return parent->AddChild(std::move(element));
  WriteText(*element, code, 62, kXaCtlCode, mask);
  WriteText(*element, code, 63, kXaCtlCode2, mask);
  return Finish(parent, std::move(element), mask, 2, {40});
}

TExchangeXMLElement* ExchangeXMLExporter::ExportPointCodeAttribute(IPropertyObject* attribute,
                                                                   TExchangeXMLElement* parent,
                                                                   const TEventsMask* mask) {
  auto element = std::make_unique<TExchangeXMLElement>(kXmlPointCodeAttribute);
  element->SetText(kXaName, PropertyText(attribute, kPropName).View());
  if (!ApplyStatus(*element, mask)) return parent->AddChild(std::move(element));
  WriteAttributeValue(*element, attribute, kXaValue, mask);
  return Finish(parent, std::move(element), mask, 1);
}

TExchangeXMLElement* ExchangeXMLExporter::ExportLayer(IPropertyObject* layer, TExchangeXMLElement* parent,
                                                      const TEventsMask* mask) {
  auto element = std::make_unique<TExchangeXMLElement>(kXmlLayer);
  element->SetText(kXaId, IdText(GetObjectId(layer)));
  element->SetText(kXaName, PropertyText(layer, kPropName).View());
  if (!ApplyStatus(*element, mask, true)) return parent->AddChild(std::move(element));
  WriteText(*element, layer, kPropComment, kXaComment, mask);
  WriteInt(*element, layer, 11, kXaPtStyle, mask, kAsIs);
  WriteInt(*element, layer, 9, kXaColor, mask, kAsIs);
  WriteInt(*element, layer, 7, kXaLineStyle, mask, kByte);
  WriteInt(*element, layer, 8, kXaWidth, mask, kByte);
  return Finish(parent, std::move(element), mask, 2);
}

TExchangeXMLElement* ExchangeXMLExporter::ExportCode(IPropertyObject* code, TExchangeXMLElement* parent,
                                                     const TEventsMask* mask) {
  if (ReadUnsigned(code, kPropNotExported).value_or(0) != 0) return nullptr;
  auto element = std::make_unique<TExchangeXMLElement>(kXmlCode);
  element->SetText(kXaId, IdText(GetObjectId(code)));
  element->SetText(kXaCode, PropertyText(code, kPropName).View());
  if (!ApplyStatus(*element, mask, true)) return parent->AddChild(std::move(element));
  WriteText(*element, code, 4, kXaName, mask);
  WriteText(*element, code, kPropLayer, kXaLayer, mask);
  WriteText(*element, code, kPropComment, kXaComment, mask);
  WriteInt(*element, code, 11, kXaPtStyle, mask, kColor);
  WriteInt(*element, code, 9, kXaColor, mask, kColor);
  WriteInt(*element, code, 7, kXaLineStyle, mask, kStyle);
  WriteInt(*element, code, 8, kXaWidth, mask, kStyle);
  return Finish(parent, std::move(element), mask, 2, {40});
}

TExchangeXMLElement* ExchangeXMLExporter::ExportCodeAttribute(IPropertyObject* attribute, TExchangeXMLElement* parent,
                                                              const TEventsMask* mask) {
  auto element = std::make_unique<TExchangeXMLElement>(kXmlCodeAttribute);
  element->SetText(kXaName, PropertyText(attribute, kPropName).View());
  if (!ApplyStatus(*element, mask, true)) return parent->AddChild(std::move(element));
  WriteText(*element, attribute, kPropComment, kXaComment, mask);
  if (HasEvent(mask, 9)) {
    if (const auto required = ReadUnsigned(attribute, 9))
      element->SetBool(kXaRequired, *required != 0);
    else if (mask != nullptr)
      element->SetText(kXaRequired, "");
  }
  WriteAttributeValue(*element, attribute, kXaDefault, mask);
  if (AttributeHostType(attribute) == 2u && HasEvent(mask, kAttributeMenu)) {
    std::vector<YString> items;
    const uint32_t count = ReadCount(attribute, kAttributeMenu);
    for (uint32_t i = 0; i < count; ++i)
      items.push_back(ReadText(attribute, kAttributeMenu, static_cast<int32_t>(i)).value_or(""));
    if (!items.empty()) element->SetTextList(kXaList, items);
  }
  return Finish(parent, std::move(element), mask, 1);
}
