// What a "New" element of a change file would change in the object its id is
// bound to already. Two crews' files made from copies of one field job may
// each bring a new object under the same id: a point of the same name is
// still another crew's point when it brings another position, code, layer
// or note. Only the same file imported again brings what the object holds.
//
// Each value is compared as the element's importer would write it, and only
// the values the element carries: what it leaves out, the import leaves
// alone.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_values.h"
#include "exchangexml/import/import_writes.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

constexpr int32_t kNoFileValue = static_cast<int32_t>(0x7FFFFFFF);
constexpr int32_t kHeldComment = 16;
constexpr int32_t kHeldLayer = 64;
constexpr int32_t kHeldStyle = 21;
constexpr int32_t kHeldColor = 22;
constexpr int32_t kHeldTypeFlags = 14;
constexpr int32_t kHeldDesignLink = 71;
constexpr int32_t kHeldAttributes = 40;
constexpr int32_t kHeldAttributeType = 4;
constexpr int32_t kHeldAttributeValue = 3;
constexpr int32_t kHeldRunTime = 13;

// Far above what a value loses on its way into the objects and back
// (degrees to radians, a double's last digits) and far below what a survey
// tells apart: about a micrometre on the ground either way.
constexpr double kDegreesApart = 1e-11;
constexpr double kMetresApart = 1e-6;

std::string Name(int32_t attribute) { return std::string(ExchangeXMLSchema::AttributeName(attribute)); }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

std::string Quoted(const YString& text) { return "'" + text + "'"; }

bool HasAny(const TExchangeXMLElement& element, std::initializer_list<int32_t> ids) {
  for (const int32_t id : ids)
    if (element.HasAttribute(id)) return true;
  return false;
}

// "Layer 'Control' against its 'Topo'": the file's value, then the object's.
void Differs(std::vector<std::string>& changes, const std::string& what, const std::string& file_value,
             const std::string& held_value) {
  changes.push_back(what + " " + file_value + " against its " + held_value);
}

void CompareText(std::vector<std::string>& changes, const TExchangeXMLElement& element, int32_t attribute,
                 IPropertyObject* object, int32_t property) {
  if (!element.HasAttribute(attribute)) return;
  const YString& brought = element.GetText(attribute);
  const YString held = GetPropertyString(object, property);
  if (brought != held) Differs(changes, Name(attribute), Quoted(brought), Quoted(held));
}

void CompareUnsigned(std::vector<std::string>& changes, const TExchangeXMLElement& element, int32_t attribute,
                     IPropertyObject* object, int32_t property, uint32_t brought) {
  const uint32_t held = GetPropertyULong(object, property);
  if (brought == held) return;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", held);
  Differs(changes, Name(attribute), Quoted(element.GetText(attribute)), hex);
}

// A component of a position: the file's value (DBL_MAX: none, which clears
// it) against the object's.
void CompareComponent(std::vector<std::string>& changes, int32_t attribute, double brought, const GeoCoordPoint& held,
                      int direction, double apart) {
  const bool present = held.GetPresent() != 0 && held.GetCoordPresent(direction);
  if (brought == DBL_MAX) {
    if (present) Differs(changes, Name(attribute), "none", Number(held.GetCoord(direction)));
    return;
  }
  if (!present)
    changes.push_back(Name(attribute) + " " + Number(brought) + " where it holds none");
  else if (!(std::fabs(brought - held.GetCoord(direction)) <= apart))
    Differs(changes, Name(attribute), Number(brought), Number(held.GetCoord(direction)));
}

// The point in another form of its own system; as it is when that fails.
GeoCoordPoint InForm(const GeoCoordPoint& point, uint32_t form) {
  if (point.GetPresent() == 0 || point.GetForm() == form) return point;
  GeoCoordPoint converted;
  if (point.Convert(converted, point.GetSystem(), form, nullptr, nullptr)) return converted;
  return point;
}

std::string CodeWords(const YString& name, const YString& string) {
  return "Code " + Quoted(name) + (string == name ? "" : " (String " + Quoted(string) + ")");
}

// An attribute value of a point code against the value object's own type,
// as the point importer writes it.
void CompareAttributeValue(std::vector<std::string>& changes, const std::string& what, IPropertyObject* value_object,
                           const TExchangeXMLElement& element) {
  if (!element.HasAttribute(kXaValue)) return;
  const YString& text = element.GetText(kXaValue);
  TStoredBinValue held;
  const bool has_value = SUCCEEDED(value_object->get_Value(kHeldAttributeValue, &held, 0)) &&
                         held.GetType() != kBinNone && held.GetData() != nullptr;
  switch (AttributeTypeCode(GetPropertyByte(value_object, kHeldAttributeType))) {
    case kAttributeTypeNumber:
    case kAttributeTypeInt: {
      const double brought = text.empty() ? DBL_MAX : element.GetDouble(kXaValue, DBL_MAX);
      const double value = GetPropertyDouble(value_object, kHeldAttributeValue);
      if (brought == DBL_MAX ? has_value : (!has_value || brought != value))
        Differs(changes, what, Quoted(text), has_value ? Number(value) : "none");
      return;
    }
    case kAttributeTypeDate: {
      const bool same = text.empty() ? !has_value
                                     : has_value && held.GetByteSize() == sizeof(TGPSTime) && [&] {
                                         const TGPSTime brought = element.GetTime(kXaValue);
                                         return std::memcmp(held.GetData(), &brought, sizeof brought) == 0;
                                       }();
      if (!same) changes.push_back(what + " " + Quoted(text) + " against another date");
      return;
    }
    default: {
      const YString value = GetPropertyString(value_object, kHeldAttributeValue);
      if (value != text) Differs(changes, what, Quoted(text), Quoted(value));
    }
  }
}

}  // namespace

std::vector<std::string> TExchangeXMLImportState::ChangesToBoundObject(IPropertyObject* bound,
                                                                       const TExchangeXMLElement& element) {
  std::vector<std::string> changes;
  if (bound == nullptr) return changes;
  if (element.Kind() == kXmlDL && bound->is_GUID(CLSID_HostLevelRun) == S_OK) {
    CompareText(changes, element, kXaName, bound, kPropKey);
    CompareText(changes, element, kXaComment, bound, kHeldComment);
    if (element.HasAttribute(kXaTime)) {
      TStoredBinValue held;
      const bool has_time = SUCCEEDED(bound->get_Value(kHeldRunTime, &held, 0)) && held.GetData() != nullptr &&
                            held.GetByteSize() == sizeof(TGPSTime);
      bool same = !has_time;
      if (!element.GetText(kXaTime).empty()) {
        const TGPSTime brought = element.GetTime(kXaTime);
        same = has_time && std::memcmp(held.GetData(), &brought, sizeof brought) == 0;
      }
      if (!same) changes.push_back(Name(kXaTime) + " " + Quoted(element.GetText(kXaTime)) + " against another time");
    }
    return changes;
  }
  if (element.Kind() != kXmlPoint || bound->is_GUID(CLSID_HostPoint) != S_OK) return changes;

  CompareText(changes, element, kXaName, bound, kPropKey);
  CompareText(changes, element, kXaComment, bound, kHeldComment);
  CompareText(changes, element, kXaLayer, bound, kHeldLayer);
  if (element.HasAttribute(kXaPtStyle))
    CompareUnsigned(changes, element, kXaPtStyle, bound, kHeldStyle,
                    StyleValueToObject32(element.GetInt(kXaPtStyle, kNoFileValue)));
  if (element.HasAttribute(kXaColor))
    CompareUnsigned(changes, element, kXaColor, bound, kHeldColor,
                    StyleValueToObject32(element.GetInt(kXaColor, kNoFileValue)));
  if (element.HasAttribute(kXaPointType))
    CompareUnsigned(changes, element, kXaPointType, bound, kHeldTypeFlags,
                    PointTypeToObject(static_cast<uint32_t>(element.GetInt(kXaPointType, kNoFileValue))));
  if (element.HasAttribute(kXaDesignPtId)) {
    const auto design_id = static_cast<uint32_t>(element.GetInt(kXaDesignPtId, 0));
    const TComPropertyObject held_design = ObjectAt(ObjectAt(bound, kHeldDesignLink).get(), 3);
    IPropertyObject* const brought = design_id != 0 ? FindObject(design_id, &CLSID_HostPoint) : nullptr;
    // An id that names no point makes no link: the import leaves the link.
    if ((design_id == 0 && held_design) || (brought != nullptr && held_design.get() != brought))
      Differs(changes, Name(kXaDesignPtId), element.GetText(kXaDesignPtId),
              held_design ? Quoted(GetPropertyString(held_design.get(), kPropKey)) : "none");
  }

  const bool geodetic = HasAny(element, {kXaLat, kXaLon, kXaEllHt});
  const bool cartesian = HasAny(element, {kXaX, kXaY, kXaZ});
  const bool grid = HasAny(element, {kXaN, kXaE, kXaElev});
  if (geodetic || cartesian || grid) {
    const TComPropertyObject system = PointPositionSystem(element, geodetic || cartesian);
    const bool orthometric = !element.HasAttribute(kXaEllHt) && element.HasAttribute(kXaElev);
    GeoCoordPoint held = GetObjectCoordPoint(bound, system.get(), Metres(), nullptr, geodetic || cartesian ? 4 : 1,
                                             element.HasAttribute(kXaElev));
    held = InForm(held, geodetic ? geo::kFormGeodetic : cartesian ? geo::kFormCartesian : geo::kFormGrid);
    held.ConvertToUnit(nullptr);
    if (geodetic) {
      held.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
      CompareComponent(changes, kXaLat, element.GetDouble(kXaLat, DBL_MAX), held, 0, kDegreesApart);
      CompareComponent(changes, kXaLon, element.GetDouble(kXaLon, DBL_MAX), held, 1, kDegreesApart);
    } else if (cartesian) {
      CompareComponent(changes, kXaX, element.GetDouble(kXaX, DBL_MAX), held, 0, kMetresApart);
      CompareComponent(changes, kXaY, element.GetDouble(kXaY, DBL_MAX), held, 1, kMetresApart);
      CompareComponent(changes, kXaZ, element.GetDouble(kXaZ, DBL_MAX), held, 2, kMetresApart);
    } else {
      CompareComponent(changes, kXaN, element.GetDouble(kXaN, DBL_MAX), held, 0, kMetresApart);
      CompareComponent(changes, kXaE, element.GetDouble(kXaE, DBL_MAX), held, 1, kMetresApart);
    }
    if (!cartesian && (element.HasAttribute(kXaEllHt) || element.HasAttribute(kXaElev))) {
      const int32_t height = orthometric ? kXaElev : kXaEllHt;
      const bool held_orthometric = (held.GetFlags() & geo::kOrthometricHeight) != 0;
      if (held.GetPresent() != 0 && held.GetCoordPresent(2) && held_orthometric != orthometric)
        Differs(changes, Name(height), element.GetText(height),
                Name(held_orthometric ? kXaElev : kXaEllHt) + " " + Number(held.GetCoord(2)));
      else
        CompareComponent(changes, height, element.GetDouble(height, DBL_MAX), held, 2, kMetresApart);
    }
  }

  const int32_t status = ElementStatus(element);
  for (const auto& child : element.Children()) {
    if (child->Kind() == kXmlPointImage) {
      const auto id = static_cast<uint32_t>(child->GetInt(kXaId, 0));
      if (id == 0) continue;
      IPropertyObject* const picture = FindObject(id, &CLSID_HostImage);
      const bool removes = child->GetInt(kXaStatus, status) == kXmlStatusDeleted;
      if (removes ? picture != nullptr : picture == nullptr && !child->GetText(kXaFileId).empty())
        changes.push_back("Image " + Quoted(child->GetText(kXaFileId)) +
                          (removes ? " it would lose" : " it does not hold"));
      continue;
    }
    if (child->Kind() != kXmlPointCode) continue;
    const YString& code_name = child->GetText(kXaCode);
    const YString& code_string = child->GetText(kXaString);
    if (code_name.empty() && !child->HasAttribute(kXaString)) continue;
    const TComPropertyObject point_code = PointCodeOf(bound, code_name, code_string);
    const int32_t code_status = child->GetInt(kXaStatus, status);
    if (code_status == kXmlStatusDeleted) {
      if (point_code) changes.push_back(CodeWords(code_name, code_string) + " it would lose");
      continue;
    }
    if (!point_code) {
      changes.push_back(CodeWords(code_name, code_string) + " it does not hold");
      continue;
    }
    CompareText(changes, *child, kXaCtlCode, point_code.get(), 62);
    CompareText(changes, *child, kXaCtlCode2, point_code.get(), 63);
    for (const auto& grandchild : child->Children()) {
      if (grandchild->Kind() != kXmlPointCodeAttribute) continue;
      const YString& name = grandchild->GetText(kXaName);
      if (name.empty()) continue;
      const std::string what = CodeWords(code_name, code_string) + " attribute " + Quoted(name);
      TComPropertyObject value_object = FindMemberByKey(point_code.get(), kHeldAttributes, nullptr, name);
      if (grandchild->GetInt(kXaStatus, code_status) == kXmlStatusDeleted) {
        if (value_object) changes.push_back(what + " it would lose");
      } else if (!value_object) {
        changes.push_back(what + " it does not hold");
      } else {
        CompareAttributeValue(changes, what, value_object.get(), *grandchild);
      }
    }
  }
  return changes;
}
