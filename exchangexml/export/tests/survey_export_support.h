// Shared by the GPS, total-station, level and image exporter tests: an
// export (or change file) of a fixture project into the test's folder, read
// back as text, and the elements and attribute values picked out of it.
#pragma once

#include <regex>
#include <string>

#include "exchangexml/export/tests/export_test_support.h"
#include "platform/geo/geo_coord_point.h"

// The test binary's locale writes numbers with the Arabic decimal separator.
#define SURVEY_SEP "\xD9\xAB"

struct SurveyExportTest : ExporterTest {
  // The document's text as UTF-8 (its characters are all ASCII but the
  // decimal separators, which the writer holds as UTF-16 pairs).
  std::string Export(bool change_file, const std::string& name = "north.xml") {
    document = folder.File(name);
    ExchangeXMLExporter exporter;
    EXPECT_EQ(exporter.ExportToFile(document, Obj(1), env.Get(), nullptr, nullptr, change_file), 0u);
    return FileAsUtf8(document);
  }
  uint32_t Id(IPropertyObject* object) {
    uint32_t handle = 0;
    object->get_Handle(&handle);
    return handle;
  }
  std::string document;
};

// The start tag of the first element of `name` whose "id" is `id`; empty
// when there is none.
inline std::string ElementWithId(const std::string& text, const std::string& name, uint32_t id) {
  const std::regex tag("<" + name + " [^>]*\\bid='" + std::to_string(id) + "'[^>]*>");
  std::smatch m;
  return std::regex_search(text, m, tag) ? m.str() : std::string();
}

// The value of one attribute of a start tag; "<absent>" when it has none.
inline std::string AttributeOf(const std::string& tag, const std::string& name) {
  const std::regex attribute(" " + name + "='([^']*)'");
  std::smatch m;
  return std::regex_search(tag, m, attribute) ? m.str(1) : std::string("<absent>");
}

inline ComPtr<IGeoCoordSystem> Wgs84System() {
  ComPtr<IPropertyObjectSet> datums;
  ComPtr<IPropertyObject> wgs84;
  KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
  if (datums) datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84);
  return wgs84 ? wgs84.As<IGeoCoordSystem>() : ComPtr<IGeoCoordSystem>();
}

// Puts a position into a coordinate record, quietly (no context).
inline void HoldPosition(IPropertyObject* record, const GeoCoordPoint& position) {
  CurrentContextState quiet(nullptr, false);
  ComPtr<IGeoCoordPoint> holder;
  record->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->WriteCoordPoint(position), S_OK);
}

inline TStoredBinValue TimeNSValue(TGPSTimeNS time) { return TStoredBinValue({kBinRecord, 8, 1}, &time); }
inline TStoredBinValue TimeValue(TGPSTime time) { return TStoredBinValue({kBinRecord, 4, 1}, &time); }
