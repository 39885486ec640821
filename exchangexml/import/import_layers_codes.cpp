// Layers and code-list codes are found by name, not by file id: a file
// imported twice updates the same layer and code objects.
#include <cfloat>

#include "exchangexml/exchange_xml_schema.h"
#include "exchangexml/import/exchange_xml_import_state.h"
#include "exchangexml/import/import_values.h"
#include "exchangexml/import/import_writes.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_classes.h"

using namespace exchange_import;

namespace {

constexpr int32_t kNoValue = static_cast<int32_t>(kExchangeXMLNoId);
constexpr size_t kMostFreeNames = 10000;

const CLSID& AttributeClassOfType(int32_t type) {
  switch (AttributeTypeCode(type)) {
    case kAttributeTypeMenu: return CLSID_HostMenuAttr;
    case kAttributeTypeNumber:
    case kAttributeTypeInt: return CLSID_HostNumberAttr;
    case kAttributeTypeDate: return CLSID_HostDateAttr;
    default: return CLSID_HostTextAttr;
  }
}

// The default value (and the menu entries) of a definition, by its type.
void WriteAttributeDefault(IPropertyObject* definition, int32_t type, const TExchangeXMLElement& element) {
  const bool has_default = element.HasAttribute(kXaDefault);
  switch (AttributeTypeCode(type)) {
    case kAttributeTypeMenu: {
      if (has_default) WriteText(definition, 3, element.GetText(kXaDefault));
      if (element.HasAttribute(kXaList)) {
        std::vector<YString> entries;
        element.GetTextList(kXaList, entries);
        WriteEmpty(definition, 6, static_cast<int32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) WriteText(definition, 6, entries[i], static_cast<int32_t>(i));
      }
      break;
    }
    case kAttributeTypeNumber:
    case kAttributeTypeInt:
      if (!has_default) break;
      if (element.GetText(kXaDefault).empty())
        WriteEmpty(definition, 3);
      else
        WriteDouble(definition, 3, element.GetDouble(kXaDefault, DBL_MAX));
      break;
    case kAttributeTypeDate:
      if (!has_default) break;
      if (element.GetText(kXaDefault).empty())
        WriteEmpty(definition, 3);
      else
        WriteTime(definition, 3, element.GetTime(kXaDefault));
      break;
    default:
      if (has_default) WriteText(definition, 3, element.GetText(kXaDefault));
  }
}

}  // namespace

bool TExchangeXMLImportState::ImportLayer(const TExchangeXMLElement& element) {
  const YString& name = element.GetText(kXaName);
  if (name.empty()) return false;
  const int32_t status = ElementStatus(element);
  TComPropertyObject layer = FindMemberByKey(container_.Get(), kPropOwner, &CLSID_HostLayer, name);
  if (status == kXmlStatusDeleted) {
    if (layer) DestroyImported(layer.get());
    return true;
  }
  if (!layer) {
    ComPtr<IPropertyObject> made = NewObject(CLSID_HostLayer);
    if (!made) return false;
    layer = made.Get();
    WriteName(layer.get(), name);
    WriteObject(layer.get(), kPropOwner, container_.Get());
  }
  IPropertyObject* const object = layer.get();
  if (element.HasAttribute(kXaComment)) WriteText(object, 16, element.GetText(kXaComment));
  // A layer's styles are kept as the file writes them.
  if (element.HasAttribute(kXaPtStyle)) WriteU32(object, 11, static_cast<uint32_t>(element.GetInt(kXaPtStyle, kNoValue)));
  if (element.HasAttribute(kXaColor)) WriteU32(object, 9, static_cast<uint32_t>(element.GetInt(kXaColor, kNoValue)));
  if (element.HasAttribute(kXaLineStyle))
    WriteU8(object, 7, static_cast<uint8_t>(element.GetInt(kXaLineStyle, kNoValue)));
  if (element.HasAttribute(kXaWidth)) WriteU8(object, 8, static_cast<uint8_t>(element.GetInt(kXaWidth, kNoValue)));
  RegisterObject(object, static_cast<uint32_t>(element.GetInt(kXaId, 0)));
  return true;
}

bool TExchangeXMLImportState::ImportCode(const TExchangeXMLElement& element) {
  const YString& code_name = element.GetText(kXaCode);
  if (code_name.empty()) return false;
  const int32_t status = ElementStatus(element);
  TComPropertyObject code = FindMemberByKey(container_.Get(), kPropOwner, &CLSID_HostCode, code_name);
  if (status == kXmlStatusDeleted) {
    if (code) DestroyImported(code.get());
    return true;
  }
  if (!code) {
    ComPtr<IPropertyObject> made = NewObject(CLSID_HostCode);
    if (!made) return false;
    code = made.Get();
    WriteName(code.get(), code_name);
    WriteObject(code.get(), kPropOwner, container_.Get());
  }
  IPropertyObject* const object = code.get();
  if (element.HasAttribute(kXaName)) WriteText(object, 4, element.GetText(kXaName));
  if (element.HasAttribute(kXaLayer)) WriteText(object, 64, element.GetText(kXaLayer));
  if (element.HasAttribute(kXaPtStyle)) WriteU32(object, 11, StyleValueToObject32(element.GetInt(kXaPtStyle, kNoValue)));
  if (element.HasAttribute(kXaColor)) WriteU32(object, 9, StyleValueToObject32(element.GetInt(kXaColor, kNoValue)));
  if (element.HasAttribute(kXaLineStyle)) WriteU8(object, 7, StyleValueToObject8(element.GetInt(kXaLineStyle, kNoValue)));
  if (element.HasAttribute(kXaWidth)) WriteU8(object, 8, StyleValueToObject8(element.GetInt(kXaWidth, kNoValue)));
  RegisterObject(object, static_cast<uint32_t>(element.GetInt(kXaId, 0)));

  for (const auto& child : element.Children()) {
    if (child->Kind() != kXmlCodeAttribute) continue;
    const YString& file_name = child->GetText(kXaName);
    if (file_name.empty()) continue;
    YString name = file_name;
    const int32_t child_status = child->GetInt(kXaStatus, status);
    int32_t type = AttributeTypeToObject(child->GetInt(kXaAttributeType, -1));
    TComPropertyObject definition = FindMemberByKey(object, 40, nullptr, name);
    if (definition) {
      if (AttributeTypeCode(type) == kAttributeTypeUnknown) {
        type = GetPropertyByte(definition.get(), 4);
      } else if (AttributeTypeCode(GetPropertyByte(definition.get(), 4)) != AttributeTypeCode(type)) {
        // The name is taken by a definition of another type: the first free
        // name, or a definition of this type under one of those names.
        TComPropertyObject found;
        for (size_t n = 1; n <= kMostFreeNames; ++n) {
          const YString candidate = file_name + std::to_string(n);
          TComPropertyObject other = FindMemberByKey(object, 40, nullptr, candidate);
          if (!other) {
            name = candidate;
            break;
          }
          if (AttributeTypeCode(GetPropertyByte(other.get(), 4)) == AttributeTypeCode(type)) {
            found = other;
            name = candidate;
            break;
          }
        }
        definition = found;
      }
    }
    if (child_status == kXmlStatusDeleted) {
      if (definition) DestroyImported(definition.get());
      continue;
    }
    if (!definition) {
      ComPtr<IPropertyObject> made = NewObject(AttributeClassOfType(type));
      if (!made) continue;
      definition = made.Get();
      if (AttributeTypeCode(type) == kAttributeTypeNumber) WriteU8(definition.get(), 8, 5);
      // "int" shares the number class; its type says which it is.
      if (AttributeTypeCode(type) == kAttributeTypeInt) WriteU8(definition.get(), 4, kAttributeTypeInt);
      WriteName(definition.get(), name);
      WriteObject(definition.get(), 40, object);
    }
    code_attribute_map_.try_emplace(code_name + "\\" + file_name, definition.get());
    if (child->HasAttribute(kXaRequired)) WriteU8(definition.get(), 9, child->GetBool(kXaRequired) ? 1 : 0);
    WriteAttributeDefault(definition.get(), type, *child);
  }
  return true;
}
