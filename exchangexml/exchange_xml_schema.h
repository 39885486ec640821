// The fixed vocabulary of the exchange-XML file: element kinds and
// attribute ids (small numbers that the program uses in place of the
// names), where each may stand, and the parsers of the integer values held
// under names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exchangexml/exchange_xml_parsers.h"
#include "platform/framework/ystring.h"

// Element kinds; "Code", "Attribute" and "Image" each name two kinds, told
// apart by the parent.
enum ExchangeXMLKind : int32_t {
  kXmlNoElement = 0,
  kXmlRData = 1,
  kXmlPoint = 2,
  kXmlPointCode = 3,
  kXmlPointCodeAttribute = 4,
  kXmlPointImage = 5,
  kXmlLayer = 6,
  kXmlCode = 7,
  kXmlCodeAttribute = 8,
  kXmlGPS = 9,
  kXmlTS = 10,
  kXmlTSImage = 11,
  kXmlCamera = 12,
  kXmlDL = 13,
};
inline constexpr int32_t kXmlElementKindCount = 13;

// Attribute ids; the six "Type" attributes are told apart by their element.
enum ExchangeXMLAttribute : int32_t {
  kXaNone = 0,
  kXaStatus = 1, kXaId, kXaSystem, kXaName, kXaComment, kXaLat, kXaLon, kXaEllHt, kXaN, kXaE,
  kXaElev = 11, kXaX, kXaY, kXaZ, kXaPointType, kXaLayer, kXaColor, kXaDesignPtId, kXaString, kXaCtlCode,
  kXaCtlCode2 = 21, kXaAttributeType, kXaValue, kXaFileId, kXaFormat, kXaPtStyle, kXaLineStyle, kXaWidth,
  kXaDefault, kXaRequired,
  kXaList = 31, kXaGPSType, kXaBase, kXaCorrectBase, kXaAntenna, kXaAntHt, kXaAntHtType, kXaDX, kXaDY, kXaDZ,
  kXaSX = 41, kXaSY, kXaSZ, kXaCorrXY, kXaCorrXZ, kXaCorrYZ, kXaHDOP, kXaDuration, kXaSolutionType, kXaEpochs,
  kXaGPSCount = 51, kXaGLNCount, kXaRcvId, kXaTime, kXaUseInWA, kXaOffsetFrom, kXaOffsetTo, kXaOffsetAz,
  kXaOffsetAlong, kXaOffsetAcross,
  kXaOffsetHt = 61, kXaTSType, kXaStation, kXaExclude, kXaRepeat, kXaSetOfSets, kXaSet, kXaAzimuth, kXaHA, kXaZA,
  kXaSD = 71, kXaHeight, kXaInstrument, kXaCamera, kXaImageType, kXaFocalLength, kXaPPX, kXaPPY, kXaResX, kXaResY,
  kXaDistortionK = 81, kXaDistortionP, kXaRYZ, kXaRZX, kXaRXY, kXaDLType, kXaRun, kXaTopWire, kXaMidWire,
  kXaBtmWire,
  kXaDistance = 91, kXaPoint, kXaVDOP, kXaCode, kXaStdDev,
};
inline constexpr int32_t kXmlAttributeCount = 95;

// Values of "status".
enum ExchangeXMLStatus : int32_t {
  kXmlStatusNew = 0,
  kXmlStatusEdited = 1,
  kXmlStatusDeleted = 2,
  kXmlStatusUpdated = 3,
};

class ExchangeXMLSchema {
 public:
  // Built on first use, safely when two threads come at once; read-only
  // after.
  static const ExchangeXMLSchema& Instance();

  // Names match in any case of letters; the first kind (id) with that name
  // that may stand there wins. 0 when none.
  int32_t FindElement(std::string_view name, int32_t parent_kind) const;
  int32_t FindAttribute(std::string_view name, int32_t element_kind) const;

  static bool IsElementAllowed(int32_t kind, int32_t parent_kind);
  static bool IsAttributeAllowed(int32_t id, int32_t element_kind);

  // The value's text: by the attribute's parser, else decimal.
  YString FormatValue(int32_t id, int32_t value) const;
  // The value of the text: by the attribute's parser, else decimal digits at
  // the start (0 when none). Nothing when the number does not fit 32 bits.
  std::optional<int32_t> ParseValue(int32_t id, std::string_view text) const;

  // The names as written; empty outside the tables.
  static std::string_view ElementName(int32_t kind);
  static std::string_view AttributeName(int32_t id);

  ExchangeXMLSchema(const ExchangeXMLSchema&) = delete;
  ExchangeXMLSchema& operator=(const ExchangeXMLSchema&) = delete;

 private:
  ExchangeXMLSchema();

  // Looked up with a view of the lower-cased name, made without the heap.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
  };
  using NameTable = std::unordered_map<YString, std::vector<int32_t>, NameHash, std::equal_to<>>;
  static int32_t FindAllowed(const NameTable& table, std::string_view name, int32_t context,
                             bool (*allowed)(int32_t, int32_t));

  NameTable elements_;
  NameTable attributes_;
  std::unordered_map<int32_t, const ExchangeXML::IntAttributeParser*> parsers_by_id_;
  std::vector<std::unique_ptr<ExchangeXML::IntAttributeParser>> parsers_;
};
