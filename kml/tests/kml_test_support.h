// Shared by the KML tests: a job of host objects in an environment, an
// export run into a temporary folder, and the outside judges (xmllint with
// the KML 2.1 schema, GDAL's two KML drivers, GeographicLib's tools).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "framework/module/com_object.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/yqcom.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/propobj/property_access.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/testing/run_command.h"
#include "platform/testing/temp_folder.h"

namespace kmltest {

inline std::string ReadFile(const std::string& path) { return ReadBytes(path); }

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// xmllint with the KML 2.1 schema, no network.
inline ::testing::AssertionResult SchemaAccepts(const std::string& path) {
  int status = 0;
  const std::string have = RunCommand("command -v xmllint >/dev/null 2>&1", &status);
  if (status != 0) return ::testing::AssertionFailure() << "xmllint (Debian libxml2-utils) judges the files";
  const std::string out = RunCommand("xmllint --noout --nonet --schema " KV_TEST_DATA_DIR "/kml/kml21.xsd " +
                                         Quoted(path) + " 2>&1",
                                     &status);
  if (status != 0) return ::testing::AssertionFailure() << out;
  return ::testing::AssertionSuccess();
}

// GDAL's reading of the file, one line a feature (kml_gdal_summary.py).
inline std::vector<std::string> GdalFeatures(const std::string& path) {
  int status = 0;
  const std::string out = RunCommand("/usr/bin/python3 " KV_KML_SCRIPTS "/kml_gdal_summary.py " + Quoted(path), &status);
  EXPECT_EQ(status, 0) << "GDAL (Debian python3-gdal) reads the file: " << out;
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

inline bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}
inline size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

inline TStoredBinValue Text(const char* text) { return TStoredBinValue::Text(text); }

// A host job loaded from a fixture, with positions written as WGS84.
struct JobTest : ::testing::Test {
  JobTest() {
    RegisterHostObjectModel();
    KVCoCreateEnvironment(true, &env);
    // The module's string table, as the module's start-up registers it.
    static const bool registered = [] {
      RegisterModuleResources(GetModuleInstance(), KvModuleResources());
      return true;
    }();
    (void)registered;
  }
  void Load(const std::string& xml) { ASSERT_EQ(fixture.Load(xml, env.Get()), S_OK) << fixture.Error(); }
  IPropertyObject* Obj(uint32_t handle) { return fixture.Object(handle); }
  // Degrees and metres.
  void Place(uint32_t handle, double latitude, double longitude, double height) {
    constexpr double kDegree = std::numbers::pi / 180.0;
    ComPtr<IGeoCoordPoint> position;
    ASSERT_EQ(Obj(handle)->QueryInterface(IID_OF(IGeoCoordPoint), position.AsVoidOut()), S_OK);
    ComPtr<IGeoCoordSystem> wgs84 = TPropertyObjectInterface<IGeoCoordSystem>(FindDatumSystemByName("WGS84"));
    ASSERT_EQ(position->WriteCoordPoint(GeoCoordPoint(wgs84.Get(), latitude * kDegree, longitude * kDegree, height,
                                                      geo::kGeodeticComplete)),
              S_OK);
  }
  ComPtr<IPropStorage> NewStorage() {
    ComPtr<IPropStorage> storage;
    EXPECT_EQ(KVCoCreatePropStorage(&storage), S_OK);
    return storage;
  }
  ComPtr<IUnknown> env;
  THostFixture fixture;
  TempFolder folder;
};

}  // namespace kmltest
