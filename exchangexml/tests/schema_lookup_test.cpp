#include <gtest/gtest.h>

#include "exchangexml/exchange_xml_schema.h"

namespace {

TEST(ExchangeXMLSchema, FindsElementsByNameInAnyCaseWhereTheyMayStand) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  struct Case {
    const char* name;
    int32_t parent;
    int32_t kind;
  } cases[] = {
      {"code", kXmlRData, kXmlCode},         {"CODE", kXmlPoint, kXmlPointCode},
      {"Code", kXmlTS, 0},                   {"image", kXmlTS, kXmlTSImage},
      {"Image", kXmlPoint, kXmlPointImage},  {"Image", kXmlRData, 0},
      {"attribute", kXmlPointCode, kXmlPointCodeAttribute},
      {"Attribute", kXmlCode, kXmlCodeAttribute},
      {"Attribute", kXmlPoint, 0},           {"Point", kXmlLayer, 0},
      {"POINT", kXmlRData, kXmlPoint},       {"RData", kXmlPoint, kXmlRData},
      {"dl", kXmlRData, kXmlDL},             {"Unknown", kXmlRData, 0},
      {"", kXmlRData, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(schema.FindElement(c.name, c.parent), c.kind) << c.name << " in " << c.parent;
}

TEST(ExchangeXMLSchema, FindsAttributesByNameInAnyCaseOnTheElementsThatOwnThem) {
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  struct Case {
    const char* name;
    int32_t element;
    int32_t id;
  } cases[] = {
      {"TYPE", kXmlDL, kXaDLType},          {"type", kXmlCamera, kXaImageType},
      {"type", kXmlTSImage, kXaImageType},  {"type", kXmlPointImage, 0},
      {"Type", kXmlPoint, kXaPointType},    {"Type", kXmlCodeAttribute, kXaAttributeType},
      {"Type", kXmlGPS, kXaGPSType},        {"Type", kXmlTS, kXaTSType},
      {"layer", kXmlGPS, kXaLayer},         {"distortion_k", kXmlCamera, kXaDistortionK},
      {"STATUS", kXmlRData, kXaStatus},     {"Colour", kXmlPoint, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(schema.FindAttribute(c.name, c.element), c.id) << c.name << " on " << c.element;
}

TEST(ExchangeXMLSchema, NamesEveryKindAndIdAsWritten) {
  EXPECT_EQ(ExchangeXMLSchema::ElementName(kXmlCodeAttribute), "Attribute");
  EXPECT_EQ(ExchangeXMLSchema::ElementName(kXmlDL), "DL");
  EXPECT_EQ(ExchangeXMLSchema::ElementName(14), "");
  EXPECT_EQ(ExchangeXMLSchema::AttributeName(kXaStdDev), "StdDev");
  EXPECT_EQ(ExchangeXMLSchema::AttributeName(kXaDistortionP), "Distortion_P");
  EXPECT_EQ(ExchangeXMLSchema::AttributeName(kXaDLType), "Type");
  EXPECT_EQ(ExchangeXMLSchema::AttributeName(-1), "");
  // Every id finds itself again on an element it may stand on.
  const ExchangeXMLSchema& schema = ExchangeXMLSchema::Instance();
  for (int32_t id = 1; id <= kXmlAttributeCount; ++id) {
    int32_t element = 1;
    while (!ExchangeXMLSchema::IsAttributeAllowed(id, element)) ++element;
    EXPECT_EQ(schema.FindAttribute(ExchangeXMLSchema::AttributeName(id), element), id);
  }
}

}  // namespace
