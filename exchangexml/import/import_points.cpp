// A point element into the point that the dispatcher found or made for its
// file id: its values, a position, its codes with their attribute values
// and its pictures.
#include <cfloat>
#include <numbers>

#include "exchangexml/exchange_xml_log.h"
#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_values.h"
#include "exchangexml/import/import_writes.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/paths/path_parts.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

constexpr int32_t kNoValue = static_cast<int32_t>(kExchangeXMLNoId);
constexpr int32_t kPropCodes = 48;
constexpr int32_t kPropCodeString = 46;
constexpr int32_t kPropAttributes = 40;
constexpr int32_t kPropDefinition = 20;
constexpr int32_t kPropAttributeType = 4;
constexpr int32_t kPropDesignLink = 71;
constexpr int32_t kPropSource = 51;
constexpr int32_t kPropCoordinates = 74;
constexpr int32_t kPropGroundCoordinates = 75;
constexpr int32_t kPropTypeFlags = 14;
constexpr int32_t kPropGridToGround = 30;

bool HasAny(const TExchangeXMLElement& element, std::initializer_list<int32_t> ids) {
  for (const int32_t id : ids)
    if (element.HasAttribute(id)) return true;
  return false;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const CLSID& AttributeClassOfType(int32_t type) {
  switch (AttributeTypeCode(type)) {
    case kAttributeTypeMenu: return CLSID_HostMenuAttr;
    case kAttributeTypeNumber:
    case kAttributeTypeInt: return CLSID_HostNumberAttr;
    case kAttributeTypeDate: return CLSID_HostDateAttr;
    default: return CLSID_HostTextAttr;
  }
}

// A component from the file: the largest double (absent or empty) clears it.
void SetComponent(GeoCoordPoint& point, int direction, double value, uint32_t flags = 0) {
  if (value == DBL_MAX)
    point.ClearCoord(direction);
  else
    point.SetCoord(direction, value, flags);
}

// Degrees into the point's own angular unit.
double DegreesToPointAngle(const GeoCoordPoint& point, double degrees) {
  if (degrees == DBL_MAX) return DBL_MAX;
  const int32_t unit = point.GetAngularUnit();
  const double per_unit = unit >= 0 && unit < geo::kAngularUnitCount ? GeoCoordPoint::AngularUnitCoef[unit] : 1.0;
  return degrees * (std::numbers::pi / 180.0) / per_unit;
}

void SetHeight(GeoCoordPoint& point, const TExchangeXMLElement& element) {
  if (element.HasAttribute(kXaEllHt)) {
    SetComponent(point, 2, element.GetDouble(kXaEllHt, DBL_MAX));
    point.SetFlags(point.GetFlags() & ~geo::kOrthometricHeight);
  } else if (element.HasAttribute(kXaElev)) {
    SetComponent(point, 2, element.GetDouble(kXaElev, DBL_MAX));
    point.SetFlags(point.GetFlags() | geo::kOrthometricHeight);
  }
}

void WriteAttributeValue(IPropertyObject* value_object, const TExchangeXMLElement& element) {
  if (!element.HasAttribute(kXaValue)) return;
  const YString& text = element.GetText(kXaValue);
  switch (AttributeTypeCode(GetPropertyByte(value_object, kPropAttributeType))) {
    case kAttributeTypeNumber:
    case kAttributeTypeInt:
      if (text.empty())
        WriteEmpty(value_object, 3);
      else
        WriteDouble(value_object, 3, element.GetDouble(kXaValue, DBL_MAX));
      break;
    case kAttributeTypeDate:
      if (text.empty())
        WriteEmpty(value_object, 3);
      else
        WriteTime(value_object, 3, element.GetTime(kXaValue));
      break;
    default:
      WriteText(value_object, 3, text);
  }
}

}  // namespace

bool TExchangeXMLImportState::ImportPoint(IPropertyObject* point, const TExchangeXMLElement& element) {
  if (point == nullptr) return false;
  const int32_t status = ElementStatus(element);
  if (status == kXmlStatusDeleted) {
    DestroyImported(point);
    return true;
  }
  const YString& name = element.GetText(kXaName);
  if (!name.empty()) WriteText(point, kPropKey, name);
  if (!ObjectAt(point, kPropOwner)) {
    if (name.empty()) return false;
    WriteObject(point, kPropOwner, container_.Get());
  }
  if (source_file_record_) WriteObject(point, kPropSource, source_file_record_.Get());

  if (element.HasAttribute(kXaComment)) WriteText(point, 16, element.GetText(kXaComment));
  if (element.HasAttribute(kXaLayer)) WriteText(point, 64, element.GetText(kXaLayer));
  if (element.HasAttribute(kXaPtStyle)) WriteU32(point, 21, StyleValueToObject32(element.GetInt(kXaPtStyle, kNoValue)));
  if (element.HasAttribute(kXaColor)) WriteU32(point, 22, StyleValueToObject32(element.GetInt(kXaColor, kNoValue)));
  if (element.HasAttribute(kXaPointType)) {
    const uint32_t flags = PointTypeToObject(static_cast<uint32_t>(element.GetInt(kXaPointType, kNoValue)));
    TComPropertyObject(point).set_value(kPropTypeFlags, TValueArgument::Of(kBinUnsigned, flags), 0, true,
                                        CurrentContext());
  }

  if (element.HasAttribute(kXaDesignPtId)) {
    const uint32_t design_id = static_cast<uint32_t>(element.GetInt(kXaDesignPtId, 0));
    if (design_id != 0) {
      if (IPropertyObject* design = FindObject(design_id, &CLSID_HostPoint)) {
        ComPtr<IPropertyObject> link = NewObject(CLSID_HostDesignLink);
        if (link) {
          WriteObject(link.Get(), 3, design);
          WriteObject(link.Get(), 4, point);
          WriteObject(link.Get(), kPropOwner, container_.Get());
        }
      }
    } else if (TComPropertyObject link = ObjectAt(point, kPropDesignLink)) {
      DestroyImported(link.get());
    }
  }

  ImportPointPosition(point, element);
  RegisterObject(point, static_cast<uint32_t>(element.GetInt(kXaId, 0)));

  for (const auto& child : element.Children()) {
    if (child->Kind() == kXmlPointCode) ImportPointCode(point, *child, status);
    else if (child->Kind() == kXmlPointImage) ImportPointImage(point, *child, status);
  }
  return true;
}

TComPropertyObject TExchangeXMLImportState::PointPositionSystem(const TExchangeXMLElement& element,
                                                                bool geocentric) {
  YString system_name = element.GetText(kXaSystem);
  if (system_name.empty()) system_name = system_name_;
  if (system_name.empty()) system_name = geocentric ? "WGS84" : "ground";
  constexpr std::string_view kGridPrefix = "grid ";
  if (EqualsIgnoringCase(system_name, "ground")) return ObjectAt(container_.Get(), kPropGridToGround);
  if (system_name.size() >= kGridPrefix.size() &&
      EqualsIgnoringCase(std::string_view(system_name).substr(0, kGridPrefix.size()), kGridPrefix))
    return GridSystemNamed(system_name.substr(kGridPrefix.size()));
  return DatumSystemNamed(system_name);
}

void TExchangeXMLImportState::ImportPointPosition(IPropertyObject* point, const TExchangeXMLElement& element) {
  const bool geodetic = HasAny(element, {kXaLat, kXaLon, kXaEllHt});
  const bool cartesian = HasAny(element, {kXaX, kXaY, kXaZ});
  const bool grid = HasAny(element, {kXaN, kXaE, kXaElev});
  if (!geodetic && !cartesian && !grid) return;

  const TComPropertyObject system = PointPositionSystem(element, geodetic || cartesian);
  const TComPropertyObject unit = Metres();
  const int32_t kind = geodetic || cartesian ? 4 : 1;

  GeoCoordPoint position = GetObjectCoordPoint(point, system.get(), unit.get(), nullptr, kind,
                                               element.HasAttribute(kXaElev));
  if (geodetic) {
    position.SetForm(geo::kFormGeodetic);
    SetComponent(position, 0, DegreesToPointAngle(position, element.GetDouble(kXaLat, DBL_MAX)),
                 GeoCoordPoint::kCoordAngle);
    SetComponent(position, 1, DegreesToPointAngle(position, element.GetDouble(kXaLon, DBL_MAX)),
                 GeoCoordPoint::kCoordAngle);
    SetHeight(position, element);
  } else if (cartesian) {
    GeoCoordPoint converted;
    if (position.GetPresent() != 0 &&
        position.Convert(converted, position.GetSystem(), geo::kFormCartesian, nullptr, nullptr))
      position = converted;
    position.SetForm(geo::kFormCartesian);
    SetComponent(position, 0, element.GetDouble(kXaX, DBL_MAX));
    SetComponent(position, 1, element.GetDouble(kXaY, DBL_MAX));
    SetComponent(position, 2, element.GetDouble(kXaZ, DBL_MAX));
  } else {
    position.SetForm(geo::kFormGrid);
    SetComponent(position, 0, element.GetDouble(kXaN, DBL_MAX));
    SetComponent(position, 1, element.GetDouble(kXaE, DBL_MAX));
    SetHeight(position, element);
  }

  const int32_t record_property =
      IsGroundCoordinateCase(system.get(), position.IsGrid() ? 1 : 4) ? kPropGroundCoordinates : kPropCoordinates;
  ComPtr<IPropertyObject> record = NewObject(CLSID_HostCoordRecord);
  if (!record) return;
  {
    // The record is new: its position needs no undo of its own.
    CurrentContextState quiet(nullptr, false);
    ComPtr<IGeoCoordPoint> holder;
    if (SUCCEEDED(record->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut())) && holder)
      position.Write(holder.Get());
  }
  WriteU32(record.Get(), kPropTypeFlags, GetPropertyULong(point, kPropTypeFlags));
  WriteObject(point, record_property, record.Get());
  WriteObject(record.Get(), 2, point);
}

TComPropertyObject TExchangeXMLImportState::PointCodeOf(IPropertyObject* point, const YString& code_name,
                                                        const YString& code_string) {
  TComPropertyObjectSet codes(point, kPropCodes, &CLSID_HostPointCode);
  for (uint32_t i = 0; i < codes.count(); ++i) {
    TComPropertyObject candidate = codes.get_at(i);
    if (GetPropertyString(candidate.get(), kPropKey) == code_name &&
        GetPropertyString(candidate.get(), kPropCodeString) == code_string)
      return candidate;
  }
  return TComPropertyObject();
}

void TExchangeXMLImportState::ImportPointCode(IPropertyObject* point, const TExchangeXMLElement& element,
                                              int32_t point_status) {
  const YString& code_name = element.GetText(kXaCode);
  const YString& code_string = element.GetText(kXaString);
  if (code_name.empty() && !element.HasAttribute(kXaString)) return;
  const int32_t status = element.GetInt(kXaStatus, point_status);

  TComPropertyObject point_code = PointCodeOf(point, code_name, code_string);
  if (status == kXmlStatusDeleted) {
    if (point_code) DestroyImported(point_code.get());
    return;
  }
  if (!point_code) {
    ComPtr<IPropertyObject> made = NewObject(CLSID_HostPointCode);
    if (!made) return;
    point_code = made.Get();
    WriteName(point_code.get(), code_name);
    SetPropertyRaw(point_code.get(), kPropCodeString, &code_string, true, 0, nullptr);
    TComPropertyObject code = FindMemberByKey(container_.Get(), kPropOwner, &CLSID_HostCode, code_name);
    if (!code) {
      ComPtr<IPropertyObject> new_code = NewObject(CLSID_HostCode);
      if (new_code) {
        code = new_code.Get();
        WriteName(code.get(), code_name);
        WriteObject(code.get(), kPropOwner, container_.Get());
      }
    }
    if (code) WriteObject(point_code.get(), kPropDefinition, code.get());
    WriteObject(point_code.get(), kPropCodes, point);
  }
  if (element.HasAttribute(kXaCtlCode)) WriteText(point_code.get(), 62, element.GetText(kXaCtlCode));
  if (element.HasAttribute(kXaCtlCode2)) WriteText(point_code.get(), 63, element.GetText(kXaCtlCode2));

  for (const auto& child : element.Children()) {
    if (child->Kind() != kXmlPointCodeAttribute) continue;
    YString name = child->GetText(kXaName);
    if (name.empty()) continue;
    const int32_t child_status = child->GetInt(kXaStatus, point_status);
    IPropertyObject* definition = nullptr;
    int32_t type;
    if (const auto found = code_attribute_map_.find(code_name + "\\" + name); found != code_attribute_map_.end()) {
      definition = found->second.Get();
      name = GetPropertyString(definition, kPropKey);
      type = GetPropertyByte(definition, kPropAttributeType);
    } else {
      type = AttributeTypeToObject(child->GetInt(kXaAttributeType, -1));
    }
    TComPropertyObject value_object = FindMemberByKey(point_code.get(), kPropAttributes, nullptr, name);
    if (child_status == kXmlStatusDeleted) {
      if (value_object) DestroyImported(value_object.get());
      continue;
    }
    if (!value_object) {
      ComPtr<IPropertyObject> made = NewObject(AttributeClassOfType(type));
      if (!made) continue;
      value_object = made.Get();
      if (AttributeTypeCode(type) == kAttributeTypeNumber) WriteU8(value_object.get(), 8, 5);
      if (AttributeTypeCode(type) == kAttributeTypeInt) WriteU8(value_object.get(), kPropAttributeType, kAttributeTypeInt);
      WriteName(value_object.get(), name);
      WriteObject(value_object.get(), kPropAttributes, point_code.get());
      if (definition != nullptr) WriteObject(value_object.get(), kPropDefinition, definition);
    }
    WriteAttributeValue(value_object.get(), *child);
  }
}

void TExchangeXMLImportState::ImportPointImage(IPropertyObject* point, const TExchangeXMLElement& element,
                                               int32_t point_status) {
  const uint32_t id = static_cast<uint32_t>(element.GetInt(kXaId, 0));
  if (id == 0) return;
  IPropertyObject* picture = FindObject(id, &CLSID_HostImage);
  if (element.GetInt(kXaStatus, point_status) == kXmlStatusDeleted) {
    if (picture != nullptr) DestroyImported(picture);
    return;
  }
  if (picture != nullptr) return;
  const YString& file_id = element.GetText(kXaFileId);
  if (file_id.empty()) return;
  const std::optional<YString> file_name = SafePictureFileName(file_id);
  if (!file_name) {
    LogExchangeXML("Exchange XML: the picture file \"" + file_id.substr(0, 80) +
                   "\" is not a plain file name beside the exchange file and is left out");
    return;
  }
  ComPtr<IPropertyObject> made = NewObject(CLSID_HostImage);
  if (!made) return;
  WriteU8(made.Get(), 5, 2);
  WriteU8(made.Get(), 30, IsBmpFormat(element.GetInt(kXaFormat, kNoValue)) ? 1 : 0);
  WriteText(made.Get(), 15, GetDirectoryPart(file_path_) + *file_name);
  WriteObject(made.Get(), kPropOwner, container_.Get());
  WriteObject(made.Get(), 2, point);
  RegisterObject(made.Get(), id);
}
