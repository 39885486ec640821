#include "exchangexml/exchange_xml_schema.h"

#include <array>

using ExchangeXML::EnumAttributeParser;
using ExchangeXML::FlagAttributeParser;

namespace {

// Views with their lengths: every element written names its tag and
// attributes.
constexpr std::array<std::string_view, kXmlElementKindCount + 1> kElementNames = {
    "", "RData", "Point", "Code", "Attribute", "Image", "Layer", "Code", "Attribute", "GPS", "TS", "Image",
    "Camera", "DL"};

constexpr std::array<std::string_view, kXmlAttributeCount + 1> kAttributeNames = {
    "",
    "status", "id", "System", "Name", "Comment", "Lat", "Lon", "EllHt", "N", "E",
    "Elev", "X", "Y", "Z", "Type", "Layer", "Color", "DesignPtId", "String", "CtlCode",
    "CtlCode2", "Type", "Value", "FileId", "Format", "PtStyle", "LineStyle", "Width", "Default", "Required",
    "List", "Type", "Base", "CorrectBase", "Antenna", "AntHt", "AntHtType", "DX", "DY", "DZ",
    "SX", "SY", "SZ", "CorrXY", "CorrXZ", "CorrYZ", "HDOP", "Duration", "SolutionType", "Epochs",
    "GPSCount", "GLNCount", "RcvId", "Time", "UseInWA", "OffsetFrom", "OffsetTo", "OffsetAz", "OffsetAlong",
    "OffsetAcross",
    "OffsetHt", "Type", "Station", "Exclude", "Repeat", "SetOfSets", "Set", "Azimuth", "HA", "ZA",
    "SD", "Height", "Instrument", "Camera", "Type", "FocalLength", "PPX", "PPY", "ResX", "ResY",
    "Distortion_K", "Distortion_P", "RYZ", "RZX", "RXY", "Type", "Run", "TopWire", "MidWire", "BtmWire",
    "Distance", "Point", "VDOP", "Code", "StdDev"};

// The longest name FindAllowed looks up.
constexpr size_t kLongestName = 24;
template <size_t N>
constexpr bool NamesFit(const std::array<std::string_view, N>& names) {
  for (const std::string_view name : names)
    if (name.size() > kLongestName) return false;
  return true;
}
static_assert(NamesFit(kElementNames) && NamesFit(kAttributeNames));

YString LowerCase(std::string_view text) {
  YString lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

int32_t ExchangeXMLSchema::FindAllowed(const NameTable& table, std::string_view name, int32_t context,
                                       bool (*allowed)(int32_t, int32_t)) {
  char lower[kLongestName] = {};
  if (name.size() > sizeof lower) return 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const auto found = table.find(std::string_view(lower, name.size()));
  if (found == table.end()) return 0;
  for (const int32_t candidate : found->second)
    if (allowed(candidate, context)) return candidate;
  return 0;
}

const ExchangeXMLSchema& ExchangeXMLSchema::Instance() {
  static const ExchangeXMLSchema schema;
  return schema;
}

ExchangeXMLSchema::ExchangeXMLSchema() {
  for (int32_t kind = 1; kind <= kXmlElementKindCount; ++kind)
    elements_[LowerCase(kElementNames[static_cast<size_t>(kind)])].push_back(kind);
  for (int32_t id = 1; id <= kXmlAttributeCount; ++id)
    attributes_[LowerCase(kAttributeNames[static_cast<size_t>(id)])].push_back(id);

  auto own = [this](std::unique_ptr<ExchangeXML::IntAttributeParser> parser, std::initializer_list<int32_t> ids) {
    for (const int32_t id : ids) parsers_by_id_[id] = parser.get();
    parsers_.push_back(std::move(parser));
  };
  auto enums = [&own](std::vector<const char*> names, int32_t first, int radix, std::initializer_list<int32_t> ids) {
    own(std::make_unique<EnumAttributeParser>(std::move(names), first, radix), ids);
  };
  auto flags = [&own](std::vector<ExchangeXML::FlagName> entries, int32_t id) {
    own(std::make_unique<FlagAttributeParser>(std::move(entries)), {id});
  };

  enums({"New", "Edited", "Deleted", "Updated"}, 0, 10, {kXaStatus});
  enums({"bycode", "bylayer", "solid", "dash", "dot", "dashdot", "dashdotdot", "none"}, -2, 10, {kXaLineStyle});
  enums({"bycode", "bylayer"}, -2, 10, {kXaPtStyle});
  enums({"bycode", "bylayer"}, -2, 16, {kXaColor});
  enums({"bycode", "bylayer"}, -2, 10, {kXaWidth});
  enums({"text", "menu", "number", "date", "int"}, 0, 10, {kXaAttributeType});
  enums({"jpg", "bmp"}, 0, 10, {kXaFormat});
  enums({"single", "2face", "repeat", "multibs"}, 0, 10, {kXaRepeat});
  enums({"begin", "end"}, 0, 10, {kXaSetOfSets});
  enums({"begin", "end"}, 0, 10, {kXaSet});
  enums({"wide", "tele"}, 0, 10, {kXaImageType});
  enums({"vertical", "slant"}, 0, 10, {kXaAntHtType});

  flags({{1, "design"}, {6, "control"}, {2, "hz.control"}, {4, "ht.control"}, {8, "cogo"}, {16, "GPS"},
         {32, "TS"}, {64, "DL"}, {128, "tape"}, {256, "base"}, {512, "topo"}, {1024, "autotopo"},
         {2048, "offset"}, {4096, "stake"}},
        kXaPointType);
  flags({{1, "base"}, {2, "topo"}, {4, "autotopo"}, {8, "offset"}, {16, "check"}, {32, "stake"}}, kXaGPSType);
  flags({{1, "fixed"}, {2, "float"}, {4, "laseraided"}, {8, "code"}, {16, "L1"}, {32, "L2"}, {64, "L1L2"},
         {128, "standalone"}, {256, "L1L2C"}, {512, "widelane"}, {1024, "phasediff"}},
        kXaSolutionType);
  flags({{1, "station"}, {2, "BKB"}, {4, "SS"}, {8, "BS"}, {16, "FS"}, {32, "hz.resect"}, {64, "ht.resect"},
         {96, "resect"}, {128, "side"}, {256, "center"}, {512, "vert"}, {1024, "line"}, {2048, "plane"},
         {4096, "corner"}, {8192, "horzvert"}, {16384, "check"}, {32768, "stake"}},
        kXaTSType);
  flags({{1, "ha"}, {2, "za"}, {4, "sd"}}, kXaExclude);
  flags({{1, "run"}, {2, "SS"}, {4, "BS"}, {8, "FS"}, {16, "check"}, {32, "stake"}}, kXaDLType);
}

int32_t ExchangeXMLSchema::FindElement(std::string_view name, int32_t parent_kind) const {
  return FindAllowed(elements_, name, parent_kind, &IsElementAllowed);
}

int32_t ExchangeXMLSchema::FindAttribute(std::string_view name, int32_t element_kind) const {
  return FindAllowed(attributes_, name, element_kind, &IsAttributeAllowed);
}

bool ExchangeXMLSchema::IsElementAllowed(int32_t kind, int32_t parent_kind) {
  switch (kind) {
    case kXmlPointCode:
    case kXmlPointImage: return parent_kind == kXmlPoint;
    case kXmlPointCodeAttribute: return parent_kind == kXmlPointCode;
    case kXmlCodeAttribute: return parent_kind == kXmlCode;
    case kXmlTSImage: return parent_kind == kXmlTS;
    case kXmlPoint:
    case kXmlLayer:
    case kXmlCode:
    case kXmlGPS:
    case kXmlTS:
    case kXmlCamera:
    case kXmlDL: return parent_kind == kXmlRData;
    default: return true;
  }
}

bool ExchangeXMLSchema::IsAttributeAllowed(int32_t id, int32_t element_kind) {
  switch (id) {
    case kXaPointType: return element_kind == kXmlPoint;
    case kXaAttributeType: return element_kind == kXmlPointCodeAttribute || element_kind == kXmlCodeAttribute;
    case kXaGPSType: return element_kind == kXmlGPS;
    case kXaTSType: return element_kind == kXmlTS;
    case kXaImageType: return element_kind == kXmlTSImage || element_kind == kXmlCamera;
    case kXaDLType: return element_kind == kXmlDL;
    default: return true;
  }
}

YString ExchangeXMLSchema::FormatValue(int32_t id, int32_t value) const {
  if (const auto found = parsers_by_id_.find(id); found != parsers_by_id_.end()) return found->second->ToText(value);
  return std::to_string(value);
}

std::optional<int32_t> ExchangeXMLSchema::ParseValue(int32_t id, std::string_view text) const {
  if (const auto found = parsers_by_id_.find(id); found != parsers_by_id_.end()) return found->second->FromText(text);
  return ReadInteger32(text, 10);
}

std::string_view ExchangeXMLSchema::ElementName(int32_t kind) {
  if (kind < 0 || kind > kXmlElementKindCount) return {};
  return kElementNames[static_cast<size_t>(kind)];
}

std::string_view ExchangeXMLSchema::AttributeName(int32_t id) {
  if (id < 0 || id > kXmlAttributeCount) return {};
  return kAttributeNames[static_cast<size_t>(id)];
}
